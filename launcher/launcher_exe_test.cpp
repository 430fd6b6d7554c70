// Runs the real launcher executable under the test display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "launcher/fake_game_server.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/ping/ping.h"
#include "launcher/src/settings_file/settings.h"
#include "testing/accessible_text.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/fake_service.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testkit::eventually;
using testkit::LauncherProcess;

// How long a page may take to come up (after a start, or loaded again): on
// a machine loaded far beyond its cores the start page took up to a minute.
// A passing run never waits this long.
constexpr auto kPageUp = 120s;
// How long a page may take to come back after its web process was killed. On
// a busy machine WebKit once dropped the load the launcher asked for right
// after the loss (the kill came while the first pages were loading); the
// launcher's watch for a page that never makes its ready call loads it again
// after 60 s, and after 120 s the next time. A passing run never waits this
// long.
constexpr auto kPageBack = 300s;

// The build gives these paths relative to this test's executable.
const fs::path kLauncher = fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_EXE;
// The same program with the test hooks (TM_TEST_* variables): the tests that
// set one run this one, and find its windows under its own name.
const fs::path kLauncherHooks =
    fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_HOOKS_EXE;
const std::string kHooksApp = kLauncherHooks.filename().string();
const fs::path kArtifacts =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();
// Preloaded into the launcher, it makes the first web process stop itself as it starts.
const fs::path kStopFirstWebProcess =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_STOP_FIRST_WEB_PROCESS)
        .lexically_normal();
// The same, ending the first web process as it starts, or leaving it hung.
const fs::path kEndFirstWebProcess =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_END_FIRST_WEB_PROCESS)
        .lexically_normal();
const fs::path kHangFirstWebProcess =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_HANG_FIRST_WEB_PROCESS)
        .lexically_normal();

LauncherProcess spawn(std::vector<std::string> args, const fs::path& err, const fs::path& cwd,
                      const fs::path& program = kLauncher) {
  return LauncherProcess::start(
      {.program = program, .args = std::move(args), .stderr_file = err, .working_dir = cwd});
}

// Everything the launcher has logged so far.
std::string launcher_log() {
  std::string out;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(paths::logs_dir(), ec))
    out += testkit::read_text(f.path());
  return out;
}

// How often `part` occurs in `text`.
std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Ends the launcher's web process (its pages share one) as a crash, the
// system's memory killer or a player's `kill -9` would; false when it has none.
bool kill_web_process(const LauncherProcess& launcher) {
  const auto pids = testkit::child_processes(launcher.pid(), "WebKitWebProces");
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  return !pids.empty();
}

// The launcher's log lines that say it gave up on the main window's page.
std::size_t main_page_given_up(const std::string& log) {
  std::size_t n = 0;
  for (const std::string& line : base::split_lines(log))
    if (line.find("venster main: ") != std::string::npos &&
        line.ends_with(", drie keer achter elkaar: melding getoond"))
      ++n;
  return n;
}

// Kills the main page's web process each time the page has been committed
// anew (first once more than `commits_before` pages have been), until the
// launcher gives up on the page: at most three kills. Not as soon as the load
// has begun: WebKit cannot go on when a web process dies before it has read
// the process's id (on a busy machine a kill right after the start of a load
// did that; the launcher then starts anew, and the count starts over), and a
// committed page is past that. A page late for its ready call, or a load that WebKit dropped after
// a loss, is a loss of its own (the launcher loads the page again), so on a
// busy machine it may give up after fewer.
::testing::AssertionResult lose_main_page_until_given_up(const LauncherProcess& launcher,
                                                         const fs::path& trace_file,
                                                         std::size_t commits_before) {
  auto commits = [&] { return count(testkit::read_text(trace_file), "- load-committed main\n"); };
  auto given_up = [] { return main_page_given_up(launcher_log()) > 0; };
  for (int kills = 0; kills < 3; ++kills) {
    if (!eventually([&] { return given_up() || commits() > commits_before; }, kPageBack))
      return ::testing::AssertionFailure()
             << "the page was not loaded again after " << kills << " kills\n"
             << testkit::read_text(trace_file) << launcher_log();
    if (given_up()) return ::testing::AssertionSuccess();
    commits_before = commits();
    if (!kill_web_process(launcher)) return ::testing::AssertionFailure() << "no web process";
  }
  if (eventually(given_up, kPageBack)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "three kills, and the launcher still loads the page\n"
                                       << testkit::read_text(trace_file) << launcher_log();
}

// A launcher on a first run with every outside service unreachable.
void write_offline_launcher_config(const fs::path& game) {
  testkit::write_text(paths::app_data_dir() / "launcher.json",
                      R"({"linkApiUrl":"","manifestUrl":"http://127.0.0.1:1/manifest.json",)"
                      R"("updateUrl":"http://127.0.0.1:1/update.json",)"
                      R"("servers":[{"name":"Proefserver","address":"127.0.0.1:1"}]})");
  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = game.string();
  s.background_download = false;
  s.welcomed = false;
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
}

// A launcher that starts the game through the official Minecraft Launcher,
// with its launcher manifest and update feed on `site`, the server at
// `server` and the game folder `game`, which holds the loader profile from
// an earlier start (so nothing asks the loader's site).
void write_official_launcher_config(const testkit::FakeService& site, const std::string& server,
                                    const fs::path& game, const std::string& on_play) {
  testkit::write_text(paths::app_data_dir() / "launcher.json",
                      R"({"authMode":"official-launcher","allowOfficialLauncher":true,)"
                      R"("linkApiUrl":"","manifestUrl":")" +
                          site.url("/manifest.json") + R"(","updateUrl":")" +
                          site.url("/update.json") +
                          R"(","servers":[{"name":"Proefserver","address":")" + server + R"("}]})");
  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = game.string();
  s.on_play = on_play;
  s.background_download = false;
  s.welcomed = true;
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  testkit::write_text(
      game / "versions/fabric-1.0-test-0.16.0/profile.json",
      R"({"id":"fabric-loader-0.16.0-1.0-test","inheritsFrom":"1.0-test","libraries":[]})");
}

// A stand-in game ("java") and official launcher ("minecraft-launcher") in
// `bin`, shell scripts with the given bodies, found first on the launcher's
// PATH.
void install_stand_ins(testkit::TempEnv& env, const fs::path& bin, const std::string& java,
                       const std::string& official_launcher) {
  for (const auto& [name, body] :
       {std::pair{"java", &java}, {"minecraft-launcher", &official_launcher}}) {
    testkit::write_text(bin / name, "#!/bin/sh\n" + *body);
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin"));
}

constexpr const char* kTestManifest =
    R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0","files":[]})";

TEST(LauncherExe, ShowsMainAfterSplashAndHandsSecondStartOver) {
  testkit::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  fs::path work = env.root() / "werkmap";
  fs::create_directories(work);

  LauncherProcess first = spawn({}, env.root() / "first.err", env.root());
  fs::path socket = env.runtime_dir() / "nl.tavenmoor.launcher.sock";
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }));

  // Both pages run and give their signals through the bridge.
  auto trace = [&] { return testkit::read_text(env.root() / "first.err"); };
  ASSERT_TRUE(eventually(
      [&] {
        return trace().find(" main main_ready") != std::string::npos &&
               trace().find(" splash splash_done") != std::string::npos;
      },
      kPageUp))
      << trace();
  eventually([] { return testkit::launcher_windows().main_viewable; });
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-main-window.png"));

  LauncherProcess second = spawn({"--play", "met spatie"}, env.root() / "second.err", work);
  EXPECT_EQ(second.wait(testkit::kHangGuard), 0) << testkit::read_text(env.root() / "second.err");
  EXPECT_TRUE(eventually([&] {
    return trace().find("second-instance cwd=" + work.string() + " " + kLauncher.string() +
                        " --play met spatie") != std::string::npos;
  })) << trace();
  EXPECT_FALSE(first.wait(0ms));  // the first one runs on
}

// The whole program on fake services: the start page pings the configured
// server once the splash is done, and a start in the official-launcher mode
// turns the main window into the compact game card while the game runs,
// and back when it ends. The game is a stand-in named "java" that the fake
// official launcher starts in the game folder.
TEST(LauncherExe, ServerStatusAfterTheSplashAndTheCompactCardWhileTheGameRuns) {
  testkit::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  // The launcher manifest is held below for as long as the test needs: on
  // the test's clock no time limit of the launcher's runs out meanwhile.
  env.set("TM_TEST_CLOCK", (env.root() / "test-clock").string());
  testkit::FakeGameServer game_server;

  // The launcher manifest waits until the test has seen the start page (or
  // has ended).
  testkit::FakeService site;
  std::mutex mu;
  std::condition_variable cv;
  bool manifest_go = false;
  site.reply("/manifest.json", {200, kTestManifest});
  site.before("/manifest.json", [&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return manifest_go; });
  });
  auto release_manifest = [&] {
    std::lock_guard lock(mu);
    manifest_go = true;
    cv.notify_all();
  };
  // However the test ends, before the site goes (which waits for its answers).
  struct ReleasedAtEnd {
    std::function<void()> release;
    ~ReleasedAtEnd() { release(); }
  } released_at_end{release_manifest};

  const fs::path game = env.root() / "spel";
  write_official_launcher_config(site, "127.0.0.1:" + std::to_string(game_server.port()), game,
                                 "compact");

  // The official launcher ends at once and starts the game a moment later,
  // once the launcher waits for it (its file of the wait is there). The
  // game runs until the test takes its file away and the launcher has seen
  // it (the launcher's wait for it is over): however seldom the launcher
  // looks at the process list, and however late, it sees the game.
  const fs::path bin = env.root() / "bin";
  const fs::path running = env.root() / "spel-loopt";
  const std::string quoted_running = "'" + running.string() + "'";
  const std::string waited =
      "'" + (paths::app_data_dir() / "official-start-pending").string() + "'";
  install_stand_ins(env, bin,
                    ": > " + quoted_running + ".started\nwhile [ -e " + quoted_running +
                        " ] || [ -e " + waited + " ]; do sleep 0.05; done\n",
                    ": > " + quoted_running + "\n( until [ -e " + waited +
                        " ]; do sleep 0.05; done; exec '" + (bin / "java").string() +
                        "' --gameDir '" + game.string() + "' >/dev/null 2>&1 ) &\n");

  // "--import-session" without a session on standard input, then "--play":
  // the start that a game client's sign-in hand-over makes.
  LauncherProcess launcher = spawn({"--import-session", "--play"}, env.root() / "launcher.err",
                                   env.root(), kLauncherHooks);
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  // What the page shows, as a screen reader reads it: the start page with the
  // server's name and players, once the splash has gone.
  auto page = [] { return testkit::accessible_text(kHooksApp); };
  ASSERT_TRUE(launcher.eventually(
      [&] {
        const std::string shown = page();
        return shown.find("Proefserver") != std::string::npos &&
               shown.find("7 / 50 spelers") != std::string::npos &&
               testkit::launcher_windows().main_viewable;
      },
      kPageUp))
      << page() << trace();
  EXPECT_GT(game_server.pings(), 0);
  EXPECT_NE(trace().find(" splash splash_done"), std::string::npos);
  EXPECT_FALSE(testkit::launcher_windows().splash_viewable);
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-start-server-status.png"));

  release_manifest();
  auto sizes = [] {
    std::string out = "viewable windows:";
    for (auto [w, h] : testkit::launcher_windows().viewable_sizes)
      out += " " + std::to_string(w) + "x" + std::to_string(h);
    return out + "\n";
  };
  auto compact = [] {
    for (auto [w, h] : testkit::launcher_windows().viewable_sizes)
      if (w == 360 && h == 112) return true;
    return false;
  };
  ASSERT_TRUE(
      eventually([&] { return fs::exists(running.string() + ".started") && compact(); }, kPageUp))
      << trace();
  EXPECT_FALSE(testkit::launcher_windows().main_viewable);
  EXPECT_TRUE(launcher.eventually([&] {
    return page().find("Je speelt ZELK RP") != std::string::npos;
  })) << page();
  EXPECT_TRUE(fs::exists(env.home() / ".minecraft/launcher_profiles.json"));
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-compact-game-card.png"));

  // The card outlives its web process: the page loaded again is told the
  // game state it missed, and the window stays as small as it was.
  ASSERT_TRUE(kill_web_process(launcher));
  EXPECT_TRUE(eventually([&] { return count(trace(), " main main_ready") == 2; }, kPageUp))
      << trace();
  EXPECT_TRUE(launcher.eventually([&] {
    return page().find("Je speelt ZELK RP") != std::string::npos;
  })) << page();
  EXPECT_TRUE(compact()) << sizes();
  EXPECT_FALSE(testkit::launcher_windows().main_viewable);

  fs::remove(running);  // the game ends
  EXPECT_TRUE(eventually([&] { return testkit::launcher_windows().main_viewable; }, kPageUp))
      << sizes() << launcher_log() << trace();
  EXPECT_FALSE(launcher.wait(0ms));
}

// At its smallest size the real window shows the play button whole in its
// first view: here on a first run and signed out, where the button leads to
// signing in, with the update check and the server unreachable.
TEST(LauncherExe, PlayButtonInTheFirstViewAtTheSmallestSize) {
  testkit::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  write_offline_launcher_config(env.root() / "spel");

  LauncherProcess launcher = spawn({}, env.root() / "launcher.err", env.root());
  ASSERT_TRUE(eventually([] { return testkit::launcher_windows().main_viewable; }, kPageUp))
      << testkit::read_text(env.root() / "launcher.err");
  ASSERT_TRUE(testkit::resize_launcher_main(1080, 700));
  testkit::LauncherWindows window;
  std::optional<testkit::ScreenRect> button;
  EXPECT_TRUE(launcher.eventually(
      [&] {
        window = testkit::launcher_windows();
        button = testkit::accessible_extents("tavenmoor-launcher", "Inloggen om te spelen");
        return window.main_width == 1080 && window.main_height == 700 && button &&
               button->width > 0 && button->height > 0 && button->x >= window.main_x &&
               button->y >= window.main_y &&
               button->x + button->width <= window.main_x + window.main_width &&
               button->y + button->height <= window.main_y + window.main_height;
      },
      kPageUp))
      << "window " << window.main_width << "x" << window.main_height << "+" << window.main_x << "+"
      << window.main_y << ", button "
      << (button ? std::to_string(button->x) + "," + std::to_string(button->y) + " " +
                       std::to_string(button->width) + "x" + std::to_string(button->height)
                 : std::string("not found"))
      << "\n"
      << testkit::accessible_text("tavenmoor-launcher");
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-smallest-first-view.png"));
}

// The launcher on a first run with every outside service unreachable, its
// trace on standard error.
struct LostWebProcess : ::testing::Test {
  testkit::TempEnv env;
  std::optional<LauncherProcess> launcher;
  // `loss_span`: how long a page must stay after its ready call before its
  // next loss starts a new count, in seconds.
  void start(const char* loss_span) {
    env.set("TM_WEBSHELL_TRACE", "1");
    env.set("TM_TEST_PAGE_LOSS_SPAN_S", loss_span);
    write_offline_launcher_config(env.root() / "spel");
    launcher.emplace(spawn({}, env.root() / "launcher.err", env.root(), kLauncherHooks));
  }
  std::string trace() { return testkit::read_text(env.root() / "launcher.err"); }
  // The main page's last load has made its ready call.
  bool main_page_ready() {
    const std::string t = trace();
    const auto ready = t.rfind(" main main_ready\n");
    const auto load = t.rfind("- load-started main\n");
    return ready != std::string::npos && (load == std::string::npos || ready > load);
  }
};

// The pages' web process goes while the splash shows, and again once the
// launcher is up: each time both pages are loaded again, the hand-over
// still reveals the main window, and the page answers the player's keys.
// Each loss is one line in the launcher log. A page back from a loss counts
// as loaded fine from its ready call on: a load WebKit dropped on a busy
// machine (the launcher loads the page again when its ready call is late)
// does not add up with the two kills to three in a row.
TEST_F(LostWebProcess, SplashAndMainComeBack) {
  start("0");
  auto page = [] { return testkit::accessible_text(kHooksApp); };
  const std::string lost = ": webproces weggevallen, pagina opnieuw geladen";

  // The splash page is loading: its signal is at least two seconds away.
  ASSERT_TRUE(eventually(
      [&] { return trace().find("request /splash.html splash") != std::string::npos; }, kPageUp))
      << trace();
  ASSERT_TRUE(kill_web_process(*launcher));
  EXPECT_TRUE(eventually([&] {
    return count(launcher_log(), "venster splash" + lost) == 1 &&
           count(launcher_log(), "venster main" + lost) == 1;
  })) << launcher_log();
  ASSERT_TRUE(launcher->eventually(
      [&] {
        auto w = testkit::launcher_windows();
        return w.main_viewable && !w.splash_exists &&
               page().find("Start · ZELK RP Launcher") != std::string::npos;
      },
      kPageBack))
      << trace() << page();
  EXPECT_EQ(count(trace(), " splash splash_done"), 1u) << trace();

  // The main window may show before the page loaded again has made its
  // ready call (the first load had made it): the kill comes after it.
  ASSERT_TRUE(eventually([&] { return main_page_ready(); }, kPageBack)) << trace();
  ASSERT_TRUE(kill_web_process(*launcher));
  EXPECT_TRUE(eventually([&] { return count(launcher_log(), "venster main" + lost) == 2; }))
      << launcher_log() << trace();
  // Ctrl+6 opens the settings page, once the page is back.
  EXPECT_TRUE(testkit::press_keys_until(
      "ctrl+6", [&] { return page().find("Instellingen · ZELK RP Launcher") != std::string::npos; },
      kPageBack, launcher->waits()))
      << trace() << page();
  EXPECT_TRUE(testkit::launcher_windows().main_viewable);
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-page-back-after-lost-process.png"));
}

// The launcher on a first run with every outside service unreachable, its
// trace on standard error, and its clock moved by the test alone: a page's
// time to get ready or to answer runs out when the test says so, never
// because the machine was slow.
struct StuckWebProcess : ::testing::Test {
  testkit::TempEnv env;
  std::optional<LauncherProcess> launcher;
  double clock_s = 0;
  void SetUp() override {
    env.set("TM_WEBSHELL_TRACE", "1");
    env.set("TM_TEST_CLOCK", (env.root() / "test-clock").string());
    write_offline_launcher_config(env.root() / "spel");
  }
  void start() {
    launcher.emplace(spawn({}, env.root() / "launcher.err", env.root(), kLauncherHooks));
  }
  std::string trace() { return testkit::read_text(env.root() / "launcher.err"); }
  // The first `times` web processes go wrong as they start, as the preloaded
  // library `fault` makes them (its variables named after `name`).
  void fault_first_web_processes(const fs::path& fault, const std::string& name, int times) {
    env.set("LD_PRELOAD", fault.string());
    fs::create_directory(env.root() / "faults");
    env.set("TM_TEST_" + name + "_WEB_PROCESS", (env.root() / "faults" / "web-processes").string());
    env.set("TM_TEST_" + name + "_WEB_PROCESS_TIMES", std::to_string(times));
  }
  // Ends the launcher as the session does at logout: it ends as asked, and
  // none of its web processes (nor of `more`) is left, not even one that it
  // left to init.
  void end_and_expect_no_web_process_left(std::vector<pid_t> more = {}) {
    auto pids = testkit::child_processes(launcher->pid(), "WebKitWebProces");
    pids.insert(pids.end(), more.begin(), more.end());
    EXPECT_FALSE(pids.empty());
    launcher->signal(SIGTERM);
    EXPECT_EQ(launcher->wait(kPageUp), 128 + SIGTERM) << trace();
    EXPECT_TRUE(eventually([&] { return testkit::processes_ended(pids); }));
  }
  // Moves the test clock on by `seconds` (the launcher reads it a moment later).
  void move_page_clock(double seconds) {
    clock_s += seconds;
    testkit::write_text(env.root() / "test-clock.new", std::to_string(clock_s));
    fs::rename(env.root() / "test-clock.new", env.root() / "test-clock");
  }
  // Waits until the main window shows its page, the splash has gone (the
  // main page is then its process's only one) and the page's latest load has
  // made its ready call. Gives how often it has made that call.
  std::size_t main_page_up() {
    std::size_t ready = 0;
    EXPECT_TRUE(eventually(
        [&] {
          if (!launcher->running()) return true;
          const std::string traced = trace();
          const std::size_t last_ready = traced.rfind(" main main_ready");
          const std::size_t last_load = traced.rfind(" load-started main");
          ready = count(traced, " main main_ready");
          const auto w = testkit::launcher_windows();
          return w.main_viewable && !w.splash_exists && last_ready != std::string::npos &&
                 (last_load == std::string::npos || last_load < last_ready);
        },
        kPageUp))
        << trace();
    EXPECT_TRUE(launcher->running()) << trace();
    return ready;
  }
  // Stops the launcher's web processes (as `kill -STOP` or a hung machine
  // would leave them, with nothing of them crashing) and lets the test clock
  // run past their 30 s to answer.
  std::vector<pid_t> stop_web_processes_for_30_s() {
    const auto stopped = testkit::child_processes(launcher->pid(), "WebKitWebProces");
    for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
    move_page_clock(35);
    return stopped;
  }
};

// Whether any of `pids` is stopped.
bool any_stopped(const std::vector<pid_t>& pids) {
  for (const auto& p : testkit::process_table())
    if (p.state == 'T' && std::ranges::count(pids, p.pid)) return true;
  return false;
}

// Whether web process `pid` has yet to tell WebKit its id: it still holds
// the socket it tells it through, the last of its arguments.
bool yet_to_report(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> args;
  std::istringstream cmdline(testkit::read_text(proc + "/cmdline"));
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  return args.size() >= 4 && fs::exists(proc + "/fd/" + args[3]);
}

// The pages' web process stops once the launcher is up: after its 30 s to
// answer the launcher notices, logs it, ends the process rather than
// leaving it stopped, and the page comes back in a new one.
TEST_F(StuckWebProcess, AStoppedWebProcessIsNoticedAndThePageComesBack) {
  start();
  const std::size_t ready = main_page_up();
  const std::size_t lines = count(launcher_log(), "venster ");
  const auto stopped = stop_web_processes_for_30_s();
  ASSERT_FALSE(stopped.empty());
  EXPECT_TRUE(eventually([&] {
    return count(launcher_log(),
                 "venster main: webproces reageert al 30 s niet, pagina opnieuw geladen") == 1;
  })) << launcher_log();
  EXPECT_TRUE(
      eventually([&] { return count(trace(), " main main_ready") == ready + 1; }, kPageBack))
      << trace();
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended(stopped); }));
  // A run that failed leaves no process stopped.
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  EXPECT_TRUE(testkit::launcher_windows().main_viewable);
  EXPECT_EQ(count(launcher_log(), "venster "), lines + 1) << launcher_log();
}

// The first web process stops as it starts, before it has told WebKit its
// id, and the test never continues it. Once the pages'
// time to get ready has run out the launcher gives them a new process and
// lets the stopped one run on, so that it ends: killed while WebKit still
// waits for its id, it would take the whole launcher down with it. Two more
// losses of the page (its process stopped once the page is up) bring the
// message; the launcher lives on and leaves no web process stopped.
TEST_F(StuckWebProcess, AWebProcessStoppedWhileStartingLeavesTheLauncherRunning) {
  env.set("LD_PRELOAD", kStopFirstWebProcess.string());
  env.set("TM_TEST_STOP_WEB_PROCESS", (env.root() / "web-process-stopped").string());
  start();
  pid_t first = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : testkit::process_table())
      if (p.parent == launcher->pid() && p.name == "WebKitWebProces" && p.state == 'T')
        first = p.pid;
    return first != 0 || !launcher->running();
  })) << trace();
  ASSERT_NE(first, 0) << trace();
  EXPECT_TRUE(yet_to_report(first)) << "web process " << first << " has told WebKit its id";
  std::vector<pid_t> stopped{first};

  move_page_clock(60);
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended({first}); })) << launcher_log();
  std::size_t ready = main_page_up();
  ASSERT_TRUE(launcher->running());
  EXPECT_EQ(count(launcher_log(),
                  "venster splash: pagina niet klaar binnen 60 s, pagina opnieuw "
                  "geladen"),
            1u)
      << launcher_log();
  EXPECT_EQ(count(launcher_log(), "webproces " + std::to_string(first) +
                                      " stond stil: voortgezet, zodat het kan eindigen"),
            1u)
      << launcher_log();

  for (int loss = 2; loss <= 3; ++loss) {
    if (loss == 3) ready = main_page_up();
    const auto pids = stop_web_processes_for_30_s();
    stopped.insert(stopped.end(), pids.begin(), pids.end());
    if (loss == 2)
      EXPECT_TRUE(
          eventually([&] { return count(trace(), " main main_ready") == ready + 1; }, kPageBack))
          << trace();
  }
  EXPECT_TRUE(launcher->eventually([] {
    return testkit::accessible_text(kHooksApp).find(
               "Het venster van de launcher werkt niet meer") != std::string::npos;
  })) << trace()
      << launcher_log();
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended(stopped); })) << launcher_log();
  EXPECT_FALSE(any_stopped(testkit::web_processes_of(launcher->pid())));
  // A run that failed leaves no process stopped.
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  EXPECT_TRUE(launcher->running());
  const auto main_lines = [&] {
    std::vector<std::string> out;
    for (const std::string& line : base::split_lines(launcher_log()))
      if (auto at = line.find("venster main: "); at != std::string::npos)
        out.push_back(line.substr(at));
    return out;
  }();
  ASSERT_EQ(main_lines.size(), 3u) << launcher_log();
  EXPECT_TRUE(main_lines[0].ends_with(", pagina opnieuw geladen")) << main_lines[0];
  EXPECT_EQ(main_lines[1], "venster main: webproces reageert al 30 s niet, pagina opnieuw geladen");
  EXPECT_EQ(main_lines[2],
            "venster main: webproces reageert al 30 s niet, drie keer achter elkaar: melding "
            "getoond");
}

// The first web process ends as it starts, before it has told WebKit its id,
// as the memory killer would end it. WebKit cannot go on after that; the
// launcher starts anew in place (the same process), says so in its log and
// shows its page. Ended, it leaves no web process behind.
TEST_F(StuckWebProcess, AWebProcessEndingWhileStartingRestartsTheLauncherInPlace) {
  fault_first_web_processes(kEndFirstWebProcess, "END", 1);
  start();
  main_page_up();
  ASSERT_TRUE(launcher->running());
  EXPECT_EQ(count(trace(), " - start\n"), 2u) << trace();
  EXPECT_EQ(count(launcher_log(),
                  "webproces eindigde terwijl het nog startte: launcher opnieuw gestart (1e keer "
                  "op rij)"),
            1u)
      << launcher_log();
  EXPECT_TRUE(testkit::launcher_windows().main_viewable);
  end_and_expect_no_web_process_left();
}

// A run started anew in place inherits the children of the one before: a
// web process of the old WebKit, which only the launcher can end now, and the
// game it started, which plays on and is collected once it ends. A program
// the game started is the game's, whatever its name: a process of the web
// process's name below the game lives on. Here the launcher is started with
// such children already, as a restart leaves it.
TEST_F(StuckWebProcess, ARestartInPlaceEndsTheOldWebProcessesAndKeepsTheGame) {
  fault_first_web_processes(kEndFirstWebProcess, "END", 1);
  // Named as the kernel names WebKit's web processes.
  const fs::path old_web_process = env.root() / "WebKitWebProcess";
  fs::create_symlink("/bin/sleep", old_web_process);
  launcher.emplace(LauncherProcess::start(
      {.program = "/bin/sh",
       .args = {"-c",
                "env -u LD_PRELOAD \"$1\" 600 & (env -u LD_PRELOAD \"$1\" 600 & exec sleep 600) & "
                "exec \"$0\"",
                kLauncherHooks.string(), old_web_process.string()},
       .stderr_file = env.root() / "launcher.err",
       .working_dir = env.root()}));
  std::vector<pid_t> old_web, game, games_own;
  ASSERT_TRUE(eventually([&] {
    old_web.clear();
    for (pid_t pid : testkit::child_processes(launcher->pid(), "WebKitWebProces"))
      if (testkit::read_text("/proc/" + std::to_string(pid) + "/cmdline")
              .starts_with(old_web_process.string() + '\0'))
        old_web.push_back(pid);
    game = testkit::child_processes(launcher->pid(), "sleep");
    games_own = game.size() == 1 ? testkit::child_processes(game[0], "WebKitWebProces")
                                 : std::vector<pid_t>{};
    return (!old_web.empty() && game.size() == 1 && games_own.size() == 1) || !launcher->running();
  }));
  main_page_up();
  ASSERT_TRUE(launcher->running());
  ASSERT_EQ(count(trace(), " - start\n"), 2u) << trace();
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended(old_web); }));
  ASSERT_FALSE(testkit::processes_ended(game));
  EXPECT_FALSE(testkit::processes_ended(games_own));
  ::kill(games_own[0], SIGKILL);
  ::kill(game[0], SIGTERM);
  EXPECT_TRUE(eventually([&] {
    return std::ranges::none_of(testkit::process_table(),
                                [&](const auto& p) { return p.pid == game[0]; });
  }));
  end_and_expect_no_web_process_left();
}

// A web process that ends as it starts every time does not start the
// launcher for ever: after three restarts in a row it stops, and says so in
// its log and to the player, in a plain message that needs no web process
// and names where the log is.
TEST_F(StuckWebProcess, AWebProcessEndingAtEveryStartEndsTheLauncherAfterThreeRestarts) {
  fault_first_web_processes(kEndFirstWebProcess, "END", 100);
  start();
  std::vector<pid_t> web_processes;
  const auto note_web_processes = [&] {
    for (pid_t pid : testkit::child_processes(launcher->pid(), "WebKitWebProces"))
      if (!std::ranges::count(web_processes, pid)) web_processes.push_back(pid);
  };
  auto shown = [] { return testkit::accessible_text(kHooksApp); };
  EXPECT_TRUE(eventually(
      [&] {
        note_web_processes();
        return !launcher->running() ||
               shown().find("Het venster van de launcher kon niet worden getoond") !=
                   std::string::npos;
      },
      kPageUp))
      << trace();
  ASSERT_TRUE(launcher->running()) << trace();
  EXPECT_NE(shown().find((paths::logs_dir() / "launcher.log").string()), std::string::npos)
      << shown();
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-window-failed-message.png"));
  EXPECT_TRUE(testkit::press_accessible(kHooksApp, "Sluiten"));
  EXPECT_EQ(launcher->wait(kPageUp), 1) << trace();
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended(web_processes); }));
  const std::string log = launcher_log();
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(count(log, "nog startte: launcher opnieuw gestart (" + std::to_string(n) +
                             "e keer op rij)"),
              1u)
        << log;
  EXPECT_EQ(count(log,
                  "webproces eindigde terwijl het nog startte, 4e keer op rij: launcher "
                  "gestopt"),
            1u)
      << log;
}

// The first web process hangs as it starts (blocked, not stopped), so WebKit
// waits for its id for ever. The pages get a new process once their time to
// get ready has run out; the hung one is left alone while WebKit waits, and
// ended with the launcher, which ends as asked.
TEST_F(StuckWebProcess, AWebProcessHungWhileStartingIsEndedWithTheLauncher) {
  fault_first_web_processes(kHangFirstWebProcess, "HANG", 1);
  start();
  ASSERT_TRUE(eventually([&] {
    return !testkit::read_text(env.root() / "faults" / "web-processes").empty() ||
           !launcher->running();
  })) << trace();
  move_page_clock(60);
  main_page_up();
  ASSERT_TRUE(launcher->running());
  // The page's process has told WebKit its id; the hung one never will.
  std::vector<pid_t> hung;
  for (pid_t pid : testkit::child_processes(launcher->pid(), "WebKitWebProces"))
    if (yet_to_report(pid)) hung.push_back(pid);
  ASSERT_EQ(hung.size(), 1u) << trace();
  EXPECT_TRUE(testkit::launcher_windows().main_viewable);
  end_and_expect_no_web_process_left(hung);
}

// A web process lost three times in a row is not started a fourth time:
// the launcher shows the player a native message with the way out.
TEST_F(LostWebProcess, ThreeTimesInARowShowsTheMessage) {
  // A page counts as loaded fine after an hour here, not a minute: a busy
  // machine may take longer than that between two losses of a test.
  start("3600");
  // Each time once the main view has committed its page in a new process.
  ASSERT_TRUE(lose_main_page_until_given_up(*launcher, env.root() / "launcher.err", 0));
  EXPECT_TRUE(launcher->eventually([] {
    return testkit::accessible_text(kHooksApp).find(
               "Het venster van de launcher werkt niet meer") != std::string::npos;
  })) << trace()
      << launcher_log();
  EXPECT_EQ(count(launcher_log(), "venster main: "), 3u) << launcher_log();
  EXPECT_EQ(main_page_given_up(launcher_log()), 1u) << launcher_log();
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-lost-window-message.png"));
  EXPECT_TRUE(launcher->running());
}

// A start that waits for the launcher manifest (its fake server holds every
// answer) while the page's web process is lost: the page loaded again shows
// the start under way, not an idle play button.
TEST(LauncherExe, APageLoadedAgainDuringAStartShowsTheStart) {
  testkit::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  testkit::FakeService site;
  site.reply("/manifest.json", {200, kTestManifest});
  site.hold();
  write_official_launcher_config(site, "127.0.0.1:1", env.root() / "spel", "tray");
  // The start waits on the held answer for as long as the test needs: on the
  // test's clock no time limit of the client runs out, however long a busy
  // machine takes to bring the page up (or back).
  env.set("TM_TEST_CLOCK", (env.root() / "test-clock").string());

  LauncherProcess launcher = spawn({"--import-session", "--play"}, env.root() / "launcher.err",
                                   env.root(), kLauncherHooks);
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  auto page = [] { return testkit::accessible_text(kHooksApp); };
  const std::string shown_start = "Stap 2 van 9 · Updates zoeken";
  ASSERT_TRUE(launcher.eventually(
      [&] {
        return page().find(shown_start) != std::string::npos &&
               testkit::launcher_windows().main_viewable;
      },
      kPageUp))
      << page() << trace();

  ASSERT_TRUE(kill_web_process(launcher));
  ASSERT_TRUE(eventually([&] { return count(trace(), " main main_ready") == 2; }, kPageBack))
      << trace();
  EXPECT_TRUE(
      launcher.eventually([&] { return page().find(shown_start) != std::string::npos; }, kPageBack))
      << page();
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-start-after-page-reload.png"));
  site.release();
}

// A restart from the lost-window message while the game runs. The new run
// watches the game: the page says the game runs, and once it ends the page
// offers to play again. The game is a stand-in named "java" that the fake
// official launcher either becomes (exec): the launcher replaced itself in
// place, so the game stays its child and is collected (no zombie is left);
// or starts in the background before it ends, as the official launcher
// does: then the game is no child of the launcher, which watches it on the
// process list.
void restart_during_game(bool game_is_child) {
  testkit::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  env.set("TM_TEST_PAGE_LOSS_SPAN_S", "3600");
  testkit::FakeService site;
  site.reply("/manifest.json", {200, kTestManifest});
  const fs::path game = env.root() / "spel";
  write_official_launcher_config(site, "127.0.0.1:1", game, "tray");

  const fs::path bin = env.root() / "bin";
  const fs::path running = env.root() / "spel-loopt";
  const std::string quoted_running = "'" + running.string() + "'";
  const std::string start_game =
      "'" + (bin / "java").string() + "' --gameDir '" + game.string() + "' >/dev/null 2>&1";
  install_stand_ins(env, bin,
                    "echo $$ > " + quoted_running + ".pid.tmp\nmv " + quoted_running + ".pid.tmp " +
                        quoted_running + ".pid\nwhile [ -e " + quoted_running +
                        " ]; do sleep 0.05; done\n",
                    ": > " + quoted_running + "\n" +
                        (game_is_child ? "exec " + start_game : start_game + " &") + "\n");

  LauncherProcess launcher = spawn({"--import-session", "--play"}, env.root() / "launcher.err",
                                   env.root(), kLauncherHooks);
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  auto page = [] { return testkit::accessible_text(kHooksApp); };
  ASSERT_TRUE(launcher.eventually(
      [&] {
        return fs::exists(running.string() + ".pid") && count(trace(), " main main_ready") >= 1 &&
               !testkit::launcher_windows().main_viewable;
      },
      kPageUp))
      << "game started: " << fs::exists(running.string() + ".pid")
      << ", window shown: " << testkit::launcher_windows().main_viewable << "\n"
      << page() << "\n"
      << trace() << launcher_log();
  const std::string game_pid = testkit::read_text(running.string() + ".pid");
  const fs::path game_proc = "/proc/" + game_pid.substr(0, game_pid.find('\n'));
  ASSERT_TRUE(fs::exists(game_proc));
  // Whose child the game is: the parent's id follows the state after the name.
  const std::string stat = testkit::read_text(game_proc / "stat");
  std::istringstream after_name(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0;
  after_name >> state >> parent;
  EXPECT_EQ(parent == launcher.pid(), game_is_child) << stat;

  // The window's page is lost three times; the message offers the restart.
  // The first kill comes at once: the page is up.
  ASSERT_TRUE(lose_main_page_until_given_up(launcher, env.root() / "launcher.err",
                                            count(trace(), "- load-committed main\n") - 1));
  ASSERT_TRUE(eventually(
      [] { return testkit::press_accessible(kHooksApp, "Launcher opnieuw starten"); }, 30s))
      << trace() << launcher_log();

  // The same process, a new run: it knows the game.
  EXPECT_TRUE(eventually([&] { return count(launcher_log(), " gestart (auth: ") == 2; }, kPageUp))
      << launcher_log();
  EXPECT_TRUE(launcher.eventually(
      [&] {
        return page().find("ZELK RP draait.") != std::string::npos &&
               testkit::launcher_windows().main_viewable;
      },
      kPageUp))
      << page() << trace();
  EXPECT_TRUE(eventually([&] {
    return count(launcher_log(), "spel van voor de herstart loopt: launcher bewaakt het weer") == 1;
  })) << launcher_log();
  EXPECT_FALSE(launcher.wait(0ms));

  fs::remove(running);  // the game ends
  // Without a session of its own, the idle start page offers to sign in and play.
  EXPECT_TRUE(launcher.eventually(
      [&] {
        return page().find("ZELK RP draait.") == std::string::npos &&
               testkit::accessible_extents(kHooksApp, "Inloggen om te spelen").has_value();
      },
      kPageUp))
      << page() << launcher_log();
  EXPECT_TRUE(eventually([&] { return !fs::exists(game_proc); })) << "the game not collected";
  EXPECT_TRUE(
      testkit::save_screenshot(kArtifacts / (game_is_child ? "launcher-game-ended-after-restart.png"
                                                           : "launcher-official-game-ended-after-"
                                                             "restart.png")));
  EXPECT_FALSE(launcher.wait(0ms));
}

TEST(LauncherExe, TheGameOfARunBeforeARestartIsWatchedToItsEnd) { restart_during_game(true); }

TEST(LauncherExe, AGameTheOfficialLauncherLeftIsWatchedAfterARestartToItsEnd) {
  restart_during_game(false);
}

}  // namespace
