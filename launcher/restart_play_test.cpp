// The real launcher, started by the game client's hand-over ("--import-session
// --play", the session on standard input), starts the game, and then starts
// itself anew in place: its page's web process is killed and the next one
// ends as it starts, which WebKit cannot live through. The new run does none
// of the hand-over again: it imports no session and starts no second game;
// it finds the game the first run started (still its child, its folder only
// in its argument file) and watches it to its end.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/text.h"
#include "launcher/fake_game_server.h"
#include "launcher/start_kit.h"
#include "testing/accessible_text.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

// Named, so it shares a unit with the other window tests of this program.
namespace restart_play {
namespace {

namespace fs = std::filesystem;
using namespace start_kit;
using testkit::eventually;

// Preloaded into the launcher, it makes the first web process that starts
// once its folder exists end as it starts.
const fs::path kEndFirstWebProcess =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_END_FIRST_WEB_PROCESS)
        .lexically_normal();

std::string launcher_log() {
  return testkit::read_text(paths::app_data_dir() / "logs/launcher.log");
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// The arguments a process runs with now.
std::vector<std::string> arguments_of(pid_t pid) {
  std::vector<std::string> out;
  const std::string cmdline = testkit::read_text("/proc/" + std::to_string(pid) + "/cmdline");
  std::size_t start = 0;
  while (start < cmdline.size()) {
    const std::size_t nul = cmdline.find('\0', start);
    out.push_back(cmdline.substr(start, nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  return out;
}

TEST(RestartDuringAPlay, TheGameStartsOnceAndIsWatchedToItsEnd) {
  testkit::TempEnv env;
  OwnSession session;  // forgets what the hand-over stores, when the test is over
  env.set("TM_WEBSHELL_TRACE", "1");
  // The windows' page clock stands still: no page runs out of its time
  // however slow the machine, and only the test's own faults reach it.
  env.set("TM_TEST_PAGE_CLOCK", (env.root() / "page-clock").string());
  const fs::path faults = env.root() / "faults";
  env.set("LD_PRELOAD", kEndFirstWebProcess.string());
  env.set("TM_TEST_END_WEB_PROCESS", (faults / "web-processes").string());
  env.set("TM_TEST_END_WEB_PROCESS_TIMES", "1");

  testkit::FakeGameServer game_server;
  const fs::path running = env.root() / "spel-loopt";
  const fs::path starts = env.root() / "spel-starts";
  const std::string runtime = stand_in_runtime(env.root(), running, 1 << 20, starts);
  testkit::FakeService site;
  site.reply("/jre.tar.gz", {200, runtime});
  serve_game(site, manifest({}, 99), std::pair{site.url("/jre.tar.gz"), runtime});
  set_up_launcher(env, site, game_server.port(), /*background_download=*/false);
  testkit::write_text(env.root() / "sessie.json",
                      R"({"uuid":")" + std::string(kPlayer) +
                          R"(","accessToken":"mc-at","expiresAt":4000000000,"name":"Steve",)"
                          R"("xuid":"2535"})");

  auto launcher = testkit::LauncherProcess::start({.program = kProgram,
                                                   .args = {"--import-session", "--play"},
                                                   .stderr_file = env.root() / "launcher.err",
                                                   .stdin_file = env.root() / "sessie.json",
                                                   .working_dir = env.root()});
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  auto page = [] { return testkit::accessible_text(kApp); };
  ASSERT_TRUE(eventually(
      [&] {
        return !launcher.running() ||
               (fs::exists(running) && count(trace(), " main main_ready") >= 1);
      },
      kPageUp))
      << page() << trace() << launcher_log();
  ASSERT_TRUE(launcher.running()) << trace();
  EXPECT_EQ(count(launcher_log(), "sessie van Steve overgenomen uit de client"), 1u);

  // The page's web process goes, and the one that takes its place ends as
  // it starts: the launcher starts anew in place.
  fs::create_directory(faults);
  for (pid_t pid : testkit::child_processes(launcher.pid(), "WebKitWebProces"))
    ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually(
      [&] { return !launcher.running() || count(launcher_log(), " gestart (auth: ") == 2; },
      kPageUp))
      << trace() << launcher_log();
  EXPECT_EQ(count(launcher_log(), "launcher opnieuw gestart (1e keer op rij)"), 1u);
  // The same process, without what its first run did once only.
  EXPECT_EQ(arguments_of(launcher.pid()), std::vector<std::string>{kProgram.string()});

  // The new run knows the game: the page says it runs.
  EXPECT_TRUE(eventually(
      [&] {
        return !launcher.running() ||
               (count(launcher_log(),
                      "spel van voor de herstart loopt: launcher bewaakt het weer") == 1 &&
                page().find("ZELK RP draait.") != std::string::npos);
      },
      kPageUp))
      << page() << trace() << launcher_log();
  ASSERT_TRUE(launcher.running()) << trace();
  EXPECT_TRUE(
      testkit::save_screenshot(kShots / "launcher-game-watched-after-restart-in-place.png"));

  // The game ends: the launcher comes back and offers to play again, and the
  // game was started once.
  const std::vector<std::string> started = base::split_lines(testkit::read_text(starts));
  ASSERT_EQ(started.size(), 1u) << testkit::read_text(starts);
  const fs::path game_proc = "/proc/" + started[0];
  fs::remove(running);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string shown = page();
        return count(launcher_log(), "spel gestopt: launcher terug") == 1 &&
               shown.find("ZELK RP draait.") == std::string::npos &&
               testkit::accessible_extents(kApp, "Spelen").has_value() &&
               testkit::launcher_windows().main_viewable;
      },
      kPageUp))
      << page() << trace() << launcher_log();
  EXPECT_TRUE(eventually([&] { return !fs::exists(game_proc); })) << "the game not collected";
  EXPECT_EQ(base::split_lines(testkit::read_text(starts)).size(), 1u);
  const std::string log = launcher_log();
  EXPECT_EQ(count(log, "sessie van Steve overgenomen uit de client"), 1u) << log;
  EXPECT_EQ(count(log, "sessie uit de client niet overgenomen"), 0u) << log;
  EXPECT_TRUE(launcher.running());
}

}  // namespace
}  // namespace restart_play
