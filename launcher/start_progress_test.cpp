// The real launcher, signed in with its own Microsoft session, pressing
// Spelen against fake services on 127.0.0.1: the start's downloads are a
// large server file that states no size and a Java package, both served at a
// steady pace. The test reads the start's line the way a screen reader does.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/fake_game_server.h"
#include "launcher/start_kit.h"
#include "testing/accessible_text.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/fake_service.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

// Named, so it shares a unit with the other window tests of this program.
namespace start_progress {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace start_kit;
using testkit::eventually;

// The launcher's own session and account for the test.
class StartProgress : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  OwnSession session;
};

// The figure of the line "Stap … · <step> · <what has come> · <figure> %".
std::optional<std::pair<std::string, int>> start_line(const std::string& page,
                                                      const std::string& step) {
  return figure_line(page, "Stap [0-9] van 9", step);
}

TEST_F(StartProgress, TheBarMovesWithTheBytesAndAPageLoadedAgainShowsTheSameFigure) {
  env.set("TM_WEBSHELL_TRACE", "1");
  // The windows' page clock stands still: however slow the machine, no page
  // runs out of its time to get ready or to answer, and only the test's own
  // loss loads the page again.
  env.set("TM_TEST_PAGE_CLOCK", (env.root() / "page-clock").string());
  testkit::FakeGameServer game_server;
  testkit::FakeHttpServer slow;
  const fs::path running = env.root() / "spel-loopt";
  // 30 MB that state no size; it stops at 12 MB until the test has loaded the page again.
  SteadyFile server_file(slow, "/stad.jar", crypto::random_bytes(30 << 20), {.stops = {12 << 20}});
  // The Java package stops half way until the test has seen where the bar stands.
  const std::string runtime = stand_in_runtime(env.root(), running);
  SteadyFile package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
  slow.start();

  testkit::FakeService site;
  serve_game(site,
             manifest({{"mods/stad.jar", slow.base_url() + "/stad.jar", server_file.body()}}, 99),
             std::pair{slow.base_url() + "/jre.tar.gz", package.body()});
  set_up_launcher(env, site, game_server.port(), /*background_download=*/false);

  auto launcher = testkit::LauncherProcess::start(
      {.program = kProgram, .stderr_file = env.root() / "launcher.err", .working_dir = env.root()});
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  auto page = [] { return testkit::accessible_text(kApp); };
  ASSERT_TRUE(eventually(
      [&] {
        return !launcher.running() || (testkit::launcher_windows().main_viewable &&
                                       testkit::press_accessible(kApp, "Spelen"));
      },
      kPageUp))
      << page() << trace();
  ASSERT_TRUE(launcher.running()) << trace();

  // The server file: the line says what has come of 30 MB and the figure
  // rises with it; nothing says the game is ready.
  std::vector<std::pair<std::string, int>> seen;
  std::string shown;
  std::optional<std::string> ready_too_soon;
  const auto watch_ready = [&] {
    if (!ready_too_soon && shown.find(kReady) != std::string::npos) ready_too_soon = shown;
  };
  ASSERT_TRUE(eventually(
      [&] {
        shown = page();
        watch_ready();
        if (auto line = start_line(shown, "ZELK-mods en pack"))
          if (seen.empty() || seen.back() != *line) seen.push_back(*line);
        return !launcher.running() ||
               (server_file.held() && shown.find("12,0 MB van 30,0 MB") != std::string::npos);
      },
      kPageUp))
      << shown << trace();
  ASSERT_TRUE(launcher.running()) << "ended with " << launcher.wait(0ms).value_or(-1) << "\n"
                                  << trace();
  ASSERT_GE(seen.size(), 3u) << shown;
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].second, seen[i].second);
  EXPECT_LT(seen.front().second, seen.back().second);
  const auto held = start_line(shown, "ZELK-mods en pack");
  ASSERT_TRUE(held);
  // The package still to come keeps its share: 12 of 30 MB would be 42 % of
  // the way without it, 18 % with it (less when the search beside the
  // downloads, which finds the machine's older Java, told of it late).
  EXPECT_LT(held->second, 35) << held->first;
  EXPECT_TRUE(testkit::save_screenshot(kShots / "launcher-start-bytes.png"));

  // The page's web process goes: the page loaded again shows the same line.
  for (pid_t pid : testkit::child_processes(launcher.pid(), "WebKitWebProces"))
    ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually(
      [&] {
        const std::string t = trace();
        std::size_t n = 0;
        for (auto at = t.find(" main main_ready"); at != std::string::npos;
             at = t.find(" main main_ready", at + 1))
          ++n;
        return n >= 2;
      },
      kPageUp))
      << trace();
  EXPECT_TRUE(eventually([&] { return page().find(held->first) != std::string::npos; }, kPageUp))
      << held->first << "\n"
      << page();
  server_file.go_on();

  // Half the Java package: the bar has moved on from the server file, with
  // the package's own share still ahead of it.
  std::optional<std::pair<std::string, int>> java_line;
  ASSERT_TRUE(eventually(
      [&] {
        shown = page();
        watch_ready();
        java_line = start_line(shown, "Java 99 downloaden");
        return package.held() && java_line;
      },
      kPageUp))
      << shown << trace();
  EXPECT_GT(java_line->second, held->second) << java_line->first;
  EXPECT_LT(java_line->second, 98) << java_line->first;
  EXPECT_FALSE(ready_too_soon) << *ready_too_soon;
  package.go_on();
  ASSERT_TRUE(eventually([&] { return fs::exists(running); }, kPageUp)) << page() << trace();

  // The game runs with the downloaded Java; once it ends the launcher comes
  // back, and only now is the game ready to play.
  EXPECT_TRUE(game_ended_and_ready(running)) << page() << trace();
  EXPECT_TRUE(testkit::save_screenshot(kShots / "launcher-start-bytes-ready.png"));
  EXPECT_TRUE(fs::exists(env.root() / "spel/runtime/java-99/bin/java"));
}

}  // namespace
}  // namespace start_progress
