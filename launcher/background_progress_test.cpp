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

// A line with a figure, and the figure of its bar as a screen reader reads
// it at the same moment, in the whole page then.
struct Reading {
  std::string line;
  int figure = 0;
  std::optional<double> bar;
  std::string page;
};

class BackgroundProgress : public ::testing::Test {
 protected:
  // The launcher with background updating on, its page up.
  void start_launcher() {
    launcher.emplace(testkit::LauncherProcess::start({.program = kProgram,
                                                      .stderr_file = env.root() / "launcher.err",
                                                      .working_dir = env.root()}));
    ASSERT_TRUE(eventually(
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
    if (eventually(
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

  // Waits until the line of `step` after `lead` shows `amount`, and reads it
  // with the bar called `bar` while the page stands still. `seen` hears
  // every reading of the page meanwhile.
  std::optional<Reading> read_at(const std::string& lead, const std::string& step,
                                 std::string_view amount, std::string_view bar,
                                 const std::function<void(const std::string&)>& seen = {}) const {
    std::optional<Reading> out;
    (void)eventually(
        [&] {
          const std::string before = page();
          if (seen) seen(before);
          const auto line = figure_line(before, lead, step);
          if (!line || line->first.find(amount) == std::string::npos) return false;
          const auto value = testkit::accessible_value(kApp, bar);
          if (page() != before) return false;
          out = Reading{line->first, line->second, value, before};
          return true;
        },
        kPageUp);
    return out;
  }
  // At each stop of `file`, the line of `step` showing that stop's amount,
  // read with its bar; then the file goes on. `shot`: a screenshot at the
  // last stop.
  ::testing::AssertionResult read_stops(SteadyFile& file, const std::string& lead,
                                        const std::string& step,
                                        const std::vector<std::string>& amounts,
                                        std::string_view bar, std::vector<Reading>& out,
                                        const std::function<void(const std::string&)>& seen = {},
                                        const std::optional<fs::path>& shot = {}) const {
    for (const auto& amount : amounts) {
      auto at = read_at(lead, step, amount, bar, seen);
      if (!at) return ::testing::AssertionFailure() << "no line with " << amount << "\n" << page();
      out.push_back(*at);
      if (shot && &amount == &amounts.back()) (void)testkit::save_screenshot(*shot);
      file.go_on();
    }
    return ::testing::AssertionSuccess();
  }

  testkit::TempEnv env;
  // Signed in with the launcher's own session: the pass runs the start's steps.
  OwnSession session;
  testkit::FakeGameServer game_server;
  testkit::FakeHttpServer slow;
  testkit::FakeService site;
  std::optional<testkit::LauncherProcess> launcher;
};

// The figures rise and each bar stands where its line says.
void expect_rising_and_equal(const std::vector<Reading>& readings) {
  for (std::size_t i = 0; i < readings.size(); ++i) {
    ASSERT_TRUE(readings[i].bar) << readings[i].line;
    EXPECT_EQ(static_cast<int>(*readings[i].bar), readings[i].figure) << readings[i].line;
    if (i > 0)
      EXPECT_LT(readings[i - 1].figure, readings[i].figure)
          << readings[i - 1].line << " then " << readings[i].line;
  }
}

// "Nu bijwerken", twice: first over a server file whose reply states no
// length (the machine's own Java serves the game), then over a file that
// states one and a Java package. The line says what has come, without a
// total while none is known, and the same figure as the bar; the file of
// unknown length never makes the pass look nearly done; every stretch of
// bytes moves the figure.
TEST_F(BackgroundProgress, NuBijwerkenShowsTheBytesAndOneFigure) {
  SteadyFile unknown(slow, "/stad.jar", crypto::random_bytes(4 * MB),
                     {.stops = {1 * MB, 2 * MB}, .length = false});
  SteadyFile known(slow, "/stad-2.jar", crypto::random_bytes(3 * MB), {.stops = {1 * MB, 2 * MB}});
  const std::string runtime = stand_in_runtime(env.root(), env.root() / "spel-loopt", 2 * MB);
  SteadyFile package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
  slow.start();
  // The machine's own Java 17 serves this game.
  serve_game(site,
             manifest({{"mods/stad.jar", slow.base_url() + "/stad.jar", unknown.body()}}, 17));
  set_up_launcher(env, site, game_server.port(), /*background_download=*/true);
  start_launcher();
  ASSERT_TRUE(update_now());

  std::vector<Reading> unsized;
  ASSERT_TRUE(read_stops(unknown, "Spel bijwerken", "ZELK-mods en pack",
                         {" · 1,0 MB gedownload · ", " · 2,0 MB gedownload · "}, kPassBar, unsized,
                         {}, kShots / "launcher-background-unknown-length.png"))
      << trace();
  ASSERT_TRUE(eventually([&] { return page().find(kReady) != std::string::npos; }, kPageUp))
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
  ASSERT_TRUE(read_stops(known, "Spel bijwerken", "ZELK-mods en pack",
                         {" · 1,0 MB van 3,0 MB · ", " · 2,0 MB van 3,0 MB · "}, kPassBar, sized))
      << trace();
  ASSERT_TRUE(eventually([&] { return package.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(read_stops(package, "Spel bijwerken", "Java", {" MB van "}, kPassBar, sized, {},
                         kShots / "launcher-background-java.png"))
      << trace();
  ASSERT_TRUE(eventually([&] { return page().find(kReady) != std::string::npos; }, kPageUp))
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
  SteadyFile server_file(slow, "/stad.jar", crypto::random_bytes(3 * MB),
                         {.stops = {1 * MB, 2 * MB}});
  const fs::path running = env.root() / "spel-loopt";
  const std::string runtime = stand_in_runtime(env.root(), running, 2 * MB);
  SteadyFile package(slow, "/jre.tar.gz", runtime, {.stops = {runtime.size() / 2}});
  slow.start();
  serve_game(site,
             manifest({{"mods/stad.jar", slow.base_url() + "/stad.jar", server_file.body()}}, 99),
             std::pair{slow.base_url() + "/jre.tar.gz", package.body()});
  set_up_launcher(env, site, game_server.port(), /*background_download=*/true);
  start_launcher();
  ASSERT_TRUE(update_now());
  ASSERT_TRUE(eventually([&] { return server_file.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(eventually([&] { return testkit::press_accessible(kApp, "Spelen"); }, kPageUp))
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
  ASSERT_TRUE(read_stops(server_file, "Stap 6 van 9", "ZELK-mods en pack",
                         {"1,0 MB van 3,0 MB", "2,0 MB van 3,0 MB"}, kStartBar, waiting, seen,
                         kShots / "launcher-start-waits-for-pass.png"))
      << trace();
  ASSERT_TRUE(eventually([&] { return package.stopped_at().has_value(); }, kPageUp))
      << page() << trace();
  ASSERT_TRUE(read_stops(package, "Stap 8 van 9", "Java 99 downloaden", {" MB van "}, kStartBar,
                         waiting, seen))
      << trace();
  // At each stop the start says what it waits for.
  for (const auto& w : waiting) EXPECT_NE(w.page.find(kWaits), std::string::npos) << w.page;
  ASSERT_TRUE(eventually(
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
  EXPECT_TRUE(game_ended_and_ready(running)) << page() << trace();
}

}  // namespace
}  // namespace background_progress
