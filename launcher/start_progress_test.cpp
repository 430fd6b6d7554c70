// The real launcher, signed in with its own Microsoft session, pressing
// Spelen against fake services on 127.0.0.1: the start's downloads are a
// large server file and a Java package, each stopping at set points where
// the test reads the start's line the way a screen reader does.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

constexpr std::size_t MB = 1 << 20;
constexpr std::string_view kStartBar = "Voortgang van de start";

TEST_F(StartProgress, TheBarMovesWithTheBytesAndAPageLoadedAgainShowsTheSameFigure) {
  env.set("TM_WEBSHELL_TRACE", "1");
  testkit::FakeGameServer game_server;
  testkit::FakeHttpServer slow;
  const fs::path running = env.root() / "spel-loopt";
  // 30 MB, stopping at 4, 8 and 12 MB; at the last stop the test loads the
  // page again.
  FileWithStops server_file(slow, "/stad.jar", crypto::random_bytes(30 * MB),
                            {.stops = {4 * MB, 8 * MB, 12 * MB}});
  // The Java package stops half way until the test has seen where the bar stands.
  const std::string runtime = stand_in_runtime(env.root(), running);
  FileWithStops package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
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
  ASSERT_TRUE(launcher.eventually(
      [&] {
        return !launcher.running() || (testkit::launcher_windows().main_viewable &&
                                       testkit::press_accessible(kApp, "Spelen"));
      },
      kPageUp))
      << page() << trace();
  ASSERT_TRUE(launcher.running()) << trace();

  // Nothing says the game is ready before it has run.
  std::optional<std::string> ready_too_soon;
  const auto watch_ready = [&](const std::string& shown) {
    if (!ready_too_soon && shown.find(kReady) != std::string::npos) ready_too_soon = shown;
  };

  // The server file: at each stop the line says what has come of 30 MB, and
  // the figure and the bar rise with it.
  const std::string lead = "Stap [0-9] van 9";
  std::vector<Reading> readings;
  ASSERT_TRUE(read_stops(launcher, server_file, lead, "ZELK-mods en pack",
                         {"4,0 MB van 30,0 MB", "8,0 MB van 30,0 MB"}, kStartBar, readings,
                         watch_ready))
      << trace();
  const auto held =
      read_at(launcher, lead, "ZELK-mods en pack", "12,0 MB van 30,0 MB", kStartBar, watch_ready);
  ASSERT_TRUE(held) << page() << trace();
  readings.push_back(*held);
  expect_rising_and_equal(readings);
  // The package still to come keeps its share: 12 of 30 MB would be 42 % of
  // the way without it, 18 % with it (less when the search beside the
  // downloads, which finds the machine's older Java, told of it late).
  EXPECT_LT(held->figure, 35) << held->line;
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
  EXPECT_TRUE(
      launcher.eventually([&] { return page().find(held->line) != std::string::npos; }, kPageUp))
      << held->line << "\n"
      << page();
  server_file.go_on();

  // Half the Java package: the bar has moved on from the server file, with
  // the package's own share still ahead of it.
  const auto java =
      read_at(launcher, lead, "Java 99 downloaden", " MB van ", kStartBar, watch_ready);
  ASSERT_TRUE(java) << page() << trace();
  EXPECT_GT(java->figure, held->figure) << java->line;
  EXPECT_LT(java->figure, 98) << java->line;
  EXPECT_FALSE(ready_too_soon) << *ready_too_soon;
  package.go_on();
  ASSERT_TRUE(eventually([&] { return fs::exists(running); }, kPageUp)) << page() << trace();

  // The game runs with the downloaded Java; once it ends the launcher comes
  // back, and only now is the game ready to play.
  EXPECT_TRUE(game_ended_and_ready(launcher, running)) << page() << trace();
  EXPECT_TRUE(testkit::save_screenshot(kShots / "launcher-start-bytes-ready.png"));
  EXPECT_TRUE(fs::exists(env.root() / "spel/runtime/java-99/bin/java"));
}

}  // namespace
}  // namespace start_progress
