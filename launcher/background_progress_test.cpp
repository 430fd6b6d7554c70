// The real launcher's background pass against fake services on 127.0.0.1,
// read the way a screen reader reads the page: its bar by the bytes it
// downloads (a server file that states no length, then one that does and a
// Java package), and a start pressed while the pass downloads, which shows
// the pass's work in its own bar and then goes on with its own steps. The
// files stop at set points, where the test reads the page standing still.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/fake_game_server.h"
#include "launcher/start_kit.h"
#include "testing/accessible_text.h"
#include "testing/eventually.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

// Named, so it shares a unit with the other window tests of this program.
namespace background_progress {
namespace {

namespace fs = std::filesystem;
using namespace start_kit;
using testkit::eventually;

constexpr std::size_t MB = 1 << 20;
constexpr std::string_view kPassBar = "Bijwerken op de achtergrond";
constexpr std::string_view kStartBar = "Voortgang van de start";
constexpr std::string_view kWaits =
    "Spelen wacht tot het bijwerken op de achtergrond klaar is; daarna start het spel.";

class BackgroundProgress : public ::testing::Test {
 protected:
  // The launcher with background updating on, its page up.
  void start_launcher() {
    launcher.emplace(testkit::LauncherProcess::start({.program = kProgram,
                                                      .stderr_file = env.root() / "launcher.err",
                                                      .working_dir = env.root()}));
    ASSERT_TRUE(launcher->eventually(
        [&] {
          return !launcher->running() || (testkit::launcher_windows().main_viewable &&
                                          page().find("Ingelogd als Steve") != std::string::npos);
        },
        kPageUp))
        << page() << trace();
    ASSERT_TRUE(launcher->running()) << trace();
  }
  // A pass now: "Nu bijwerken", unless the launcher's own pass of its first
  // seconds runs already.
  ::testing::AssertionResult update_now() {
    if (launcher->eventually(
            [&] {
              return testkit::press_accessible(kApp, "Nu bijwerken") ||
                     page().find("Spel bijwerken") != std::string::npos;
            },
            kPageUp))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << page() << trace();
  }
  std::string page() const { return testkit::accessible_text(kApp); }
  std::string trace() const { return testkit::read_text(env.root() / "launcher.err"); }

  testkit::TempEnv env;
  // Signed in with the launcher's own session: the pass runs the start's steps.
  OwnSession session;
  testkit::FakeGameServer game_server;
  testkit::FakeHttpServer slow;
  testkit::FakeService site;
  std::optional<testkit::LauncherProcess> launcher;
};

// "Nu bijwerken", twice: first over a server file whose reply states no
// length (the machine's own Java serves the game), then over a file that
// states one and a Java package. The line says what has come, without a
// total while none is known, and the same figure as the bar; the file of
// unknown length never makes the pass look nearly done; every stretch of
// bytes moves the figure.
TEST_F(BackgroundProgress, NuBijwerkenShowsTheBytesAndOneFigure) {
  FileWithStops unknown(slow, "/stad.jar", crypto::random_bytes(4 * MB),
                        {.stops = {1 * MB, 2 * MB}, .length = false});
  FileWithStops known(slow, "/stad-2.jar", crypto::random_bytes(3 * MB),
                      {.stops = {1 * MB, 2 * MB}});
  const std::string runtime = stand_in_runtime(env.root(), env.root() / "spel-loopt", 2 * MB);
  FileWithStops package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
  slow.start();
  // The machine's own Java 17 serves this game.
  serve_game(site,
             manifest({{"mods/stad.jar", slow.base_url() + "/stad.jar", unknown.body()}}, 17));
  set_up_launcher(env, site, game_server.port(), /*background_download=*/true);
  start_launcher();
  ASSERT_TRUE(update_now());

  std::vector<Reading> unsized;
  ASSERT_TRUE(read_stops(*launcher, unknown, "Spel bijwerken", "ZELK-mods en pack",
                         {" · 1,0 MB gedownload · ", " · 2,0 MB gedownload · "}, kPassBar, unsized,
                         {}, kShots / "launcher-background-unknown-length.png"))
      << trace();
  ASSERT_TRUE(
      launcher->eventually([&] { return page().find(kReady) != std::string::npos; }, kPageUp))
      << page() << trace();
  expect_rising_and_equal(unsized);
  // Half the file is in, yet its length is not known: less than half way
  // (before, the launcher said 65 % at 1 MB and 79 % at 2 MB).
  for (const auto& r : unsized) EXPECT_LT(r.figure, 50) << r.line;

  // A new file that states its length, and the Java package the game needs now.
  serve_game(site,
             manifest({{"mods/stad-2.jar", slow.base_url() + "/stad-2.jar", known.body()}}, 99),
             std::pair{slow.base_url() + "/jre.tar.gz", package.body()});
  ASSERT_TRUE(update_now());
  std::vector<Reading> sized;
  ASSERT_TRUE(read_stops(*launcher, known, "Spel bijwerken", "ZELK-mods en pack",
                         {" · 1,0 MB van 3,0 MB · ", " · 2,0 MB van 3,0 MB · "}, kPassBar, sized))
      << trace();
  ASSERT_TRUE(eventually([&] { return package.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(read_stops(*launcher, package, "Spel bijwerken", "Java", {" MB van "}, kPassBar,
                         sized, {}, kShots / "launcher-background-java.png"))
      << trace();
  ASSERT_TRUE(
      launcher->eventually([&] { return page().find(kReady) != std::string::npos; }, kPageUp))
      << page() << trace();
  expect_rising_and_equal(sized);
  EXPECT_LT(sized.back().figure, 98) << sized.back().line;
  EXPECT_TRUE(fs::exists(env.root() / "spel/runtime/java-99/bin/java"));
}

// Spelen pressed while the background pass downloads the server file: the
// start's bar shows the pass's work by its bytes and says what the start
// waits for; it never stands at the first step's 0 % while bytes come and
// never goes back; then the start goes on with its own steps and the game
// runs.
TEST_F(BackgroundProgress, SpelenDuringThePassShowsItsWorkThenGoesOn) {
  FileWithStops server_file(slow, "/stad.jar", crypto::random_bytes(3 * MB),
                            {.stops = {1 * MB, 2 * MB}});
  const fs::path running = env.root() / "spel-loopt";
  const std::string runtime = stand_in_runtime(env.root(), running, 2 * MB);
  FileWithStops package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
  slow.start();
  serve_game(site,
             manifest({{"mods/stad.jar", slow.base_url() + "/stad.jar", server_file.body()}}, 99),
             std::pair{slow.base_url() + "/jre.tar.gz", package.body()});
  set_up_launcher(env, site, game_server.port(), /*background_download=*/true);
  start_launcher();
  ASSERT_TRUE(update_now());
  ASSERT_TRUE(eventually([&] { return server_file.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(
      launcher->eventually([&] { return testkit::press_accessible(kApp, "Spelen"); }, kPageUp))
      << page();

  // Every line of the start from the first that shows the pass's work on.
  std::vector<std::pair<std::string, int>> lines;
  const auto seen = [&](const std::string& shown) {
    for (const std::string step : {"Inloggen controleren", "ZELK-mods en pack",
                                   "Java 99 downloaden", "Updates zoeken", "Minecraft starten"}) {
      const auto line = figure_line(shown, "Stap [0-9] van 9", step);
      if (!line || (lines.empty() && shown.find(kWaits) == std::string::npos)) continue;
      if (lines.empty() || lines.back() != *line) lines.push_back(*line);
    }
  };
  std::vector<Reading> waiting;
  ASSERT_TRUE(read_stops(*launcher, server_file, "Stap 6 van 9", "ZELK-mods en pack",
                         {"1,0 MB van 3,0 MB", "2,0 MB van 3,0 MB"}, kStartBar, waiting, seen,
                         kShots / "launcher-start-waits-for-pass.png"))
      << trace();
  ASSERT_TRUE(eventually([&] { return package.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(read_stops(*launcher, package, "Stap 8 van 9", "Java 99 downloaden", {" MB van "},
                         kStartBar, waiting, seen))
      << trace();
  // At each stop the start says what it waits for.
  for (const auto& w : waiting) EXPECT_NE(w.page.find(kWaits), std::string::npos) << w.page;
  ASSERT_TRUE(launcher->eventually(
      [&] {
        seen(page());
        return fs::exists(running);
      },
      kPageUp))
      << page() << trace();

  // Bytes moved the figure from the first line on; no line went back, and
  // none showed the start's first step again.
  EXPECT_GT(waiting.front().figure, 0) << waiting.front().line;
  expect_rising_and_equal(waiting);
  ASSERT_FALSE(lines.empty());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].first.find("Inloggen controleren"), std::string::npos) << lines[i].first;
    if (i > 0)
      EXPECT_LE(lines[i - 1].second, lines[i].second)
          << lines[i - 1].first << " then " << lines[i].first;
  }
  EXPECT_TRUE(game_ended_and_ready(*launcher, running)) << page() << trace();
}

}  // namespace
}  // namespace background_progress
