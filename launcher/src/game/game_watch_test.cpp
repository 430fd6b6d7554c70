#include "launcher/src/game/game_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/game/commands.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/game/game_start.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/game/own_games.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/launch/argument_file.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

extern char** environ;

namespace game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::eventually;
using testkit::FakeAppHandle;
using testkit::read_text;
using testkit::TempEnv;

// A test's own folders, and a stand-in for Java: a script named "java" that
// writes what it got, then runs until its release file (its first argument)
// exists.
struct GameFixture {
  TempEnv env;
  fs::path game_dir = env.root() / "Spel Map";
  fs::path java = env.root() / "bin" / "java";
  fs::path release = env.root() / "release";

  GameFixture() {
    fs::create_directories(game_dir);
    testkit::write_text(java,
                        "#!/bin/sh\n"
                        "echo \"args $#: $1\"\n"
                        "echo \"dir $(pwd)\"\n"
                        "echo \"ctype ${LC_CTYPE-unset}\"\n"
                        "echo \"to stderr\" >&2\n"
                        // Also ends once the test's folder is gone, should that
                        // come before it saw the release file.
                        "while [ ! -e \"$1\" ] && [ -e \"${1%/*}\" ]; do sleep 0.02; done\n");
    fs::permissions(java, fs::perms::owner_all);
  }
  ~GameFixture() { testkit::write_text(release, ""); }

  // The arguments of a start: the release file first, so the fake game can
  // be ended, the game folder among the JVM flags as for a real game.
  launch::GameCommand command() const {
    launch::GameArguments a;
    a.flags = {release.string(), "-Djava.library.path=" + (game_dir / "natives").string()};
    a.token_property = "-Dtavenmoor.launchToken=TOKEN";
    a.main_class = "Main";
    a.game = {"--accessToken", "ACCESS"};
    auto made = launch::prepare_game_command(a, 21u, env.runtime_dir());
    EXPECT_TRUE(made) << made.error();
    return made.value_or(launch::GameCommand{});
  }

  StartedGame start() {
    auto started =
        start_game_process(java, command(), gamedir::test_support::checked_game_dir(game_dir));
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }

  std::string log() const { return read_text(env.data_home() / "ZELK RP/logs/launcher.log"); }

  GameWatch watch;
  // Last, so it ends (and its watchers with it) before the rest goes.
  async::Runtime runtime{{.task_threads = 2}};
};

// Records the after-game step and what the flag said while it ran.
struct AfterGame {
  std::mutex mu;
  int calls = 0;
  bool flag_while_running = false;
  std::filesystem::path game_dir;
  std::chrono::steady_clock::time_point at;  // the runtime's time of the last call
  int count() {
    std::lock_guard lock(mu);
    return calls;
  }
};

WatchOptions recorded(const std::shared_ptr<AfterGame>& after, const GameWatch& watch,
                      const async::Runtime& runtime, std::chrono::milliseconds poll_interval = 3s,
                      std::chrono::milliseconds wait_limit = 900s) {
  WatchOptions options;
  options.poll_interval = poll_interval;
  options.wait_limit = wait_limit;
  options.after_game = [after, &watch, &runtime](const webshell::AppHandlePtr&,
                                                 const std::filesystem::path& dir) {
    std::lock_guard lock(after->mu);
    ++after->calls;
    after->game_dir = dir;
    after->flag_while_running = watch.running.load();
    after->at = runtime.now();
  };
  return options;
}

TEST(AfterLaunchAction, ChosenActionOrTheOldSwitch) {
  struct Case {
    std::string on_play;
    bool close_on_launch;
    events::GameMode action;
  };
  for (const Case& c : std::vector<Case>{
           {"tray", true, events::GameMode::tray},
           {"close", false, events::GameMode::close},
           {"compact", true, events::GameMode::compact},
           {"Compact", true, events::GameMode::close},
           {"Compact", false, events::GameMode::tray},
           {" tray", false, events::GameMode::tray},
           {"", true, events::GameMode::close},
           {"minimize", false, events::GameMode::tray},
       }) {
    settings_file::Settings s;
    s.on_play = c.on_play;
    s.close_on_launch = c.close_on_launch;
    EXPECT_EQ(after_launch_action(s), c.action) << "'" << c.on_play << "' " << c.close_on_launch;
  }
}

TEST(GameStart, RunsInTheGameFolderWithItsLogAndAUtf8Locale) {
  GameFixture f;
  f.env.set("LC_ALL", std::nullopt);
  f.env.set("LC_CTYPE", std::nullopt);
  f.env.set("LANG", "C");
  testkit::write_text(f.game_dir / "laatste-start.log", "vorige start\n");
  StartedGame game = f.start();
  ASSERT_TRUE(game.argument_file);
  EXPECT_TRUE(fs::exists(*game.argument_file));
  // The launcher's own session is not the game's.
  EXPECT_TRUE(eventually([&] { return ::getsid(game.process.pid()) == game.process.pid(); }));

  testkit::write_text(f.release, "");
  auto status = game.process.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(read_text(f.game_dir / "laatste-start.log"), "args 3: " + f.release.string() +
                                                             "\ndir " + f.game_dir.string() +
                                                             "\nctype C.UTF-8\nto stderr\n");
}

TEST(GameStart, LogThatCannotBeMadeDoesNotStopTheStart) {
  GameFixture f;
  fs::create_directories(f.game_dir / "laatste-start.log");  // a folder in its place
  testkit::write_text(f.release, "");
  StartedGame game = f.start();
  auto status = game.process.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

TEST(GameStart, FailureNamesTheProgramAndRemovesTheArgumentFile) {
  GameFixture f;
  launch::GameCommand command = f.command();
  ASSERT_TRUE(command.argument_file);
  const fs::path file = *command.argument_file;
  const fs::path missing = f.env.root() / "geen-java" / "java";
  auto started = start_game_process(missing, std::move(command),
                                    gamedir::test_support::checked_game_dir(f.game_dir));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "Java starten mislukt (" + missing.string() +
                                        "): bestand of map niet gevonden (os error 2)");
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST(AfterLaunch, TrayHidesWatchesAndBringsTheLauncherBack) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<Saved>());
  auto after = std::make_shared<AfterGame>();
  StartedGame game = f.start();
  const fs::path argument_file = *game.argument_file;

  after_game_start(app, f.runtime, base::system_clock(), f.watch, std::move(game), f.game_dir,
                   events::GameMode::tray, recorded(after, f.watch, f.runtime));
  EXPECT_TRUE(f.watch.running.load());
  ASSERT_EQ(app->posted_count(), 1u);
  app->run_posted();
  EXPECT_EQ(app->requests(), std::vector<std::string>{"hide main"});
  ASSERT_EQ(app->payloads("game-state").size(), 1u);
  EXPECT_EQ(app->payloads("game-state")[0].dump(), R"({"running":true,"mode":"tray"})");

  // Still running: the watcher waits. The launcher knows the game as its own.
  EXPECT_TRUE(testkit::holds_throughout(
      [&] { return f.watch.running.load() && app->posted_count() == 0; }, 200ms));
  EXPECT_TRUE(fs::exists(argument_file));
  EXPECT_EQ(own_games().size(), 1u);
  EXPECT_EQ(count_game_processes(f.game_dir), 1u);

  testkit::write_text(f.release, "");
  ASSERT_TRUE(eventually([&] { return app->posted_count() == 1; }));
  EXPECT_FALSE(f.watch.running.load());
  EXPECT_EQ(after->count(), 1);
  EXPECT_TRUE(after->flag_while_running);  // the shop's sync runs before the flag is cleared
  EXPECT_EQ(after->game_dir, f.game_dir);  // and works on the folder the game ran from
  EXPECT_THAT(f.log(), ::testing::HasSubstr("] spel gestopt: launcher terug\n"));
  EXPECT_FALSE(fs::exists(argument_file.parent_path()));
  EXPECT_TRUE(own_games().empty());

  app->run_posted();
  auto states = app->payloads("game-state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].dump(), R"({"running":false,"mode":""})");
  EXPECT_THAT(app->requests(),
              ::testing::ElementsAre("hide main", "always_on_top_off main", "resizable_on main",
                                     "show main", "unminimize main", "focus main"));
}

TEST(AfterLaunch, CloseExitsTheLauncherAndLeavesTheGameUnwatched) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  auto after = std::make_shared<AfterGame>();
  StartedGame game = f.start();
  const pid_t pid = game.process.pid();
  after_game_start(app, f.runtime, base::system_clock(), f.watch, std::move(game), f.game_dir,
                   events::GameMode::close, recorded(after, f.watch, f.runtime));
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_FALSE(f.watch.running.load());
  EXPECT_EQ(app->posted_count(), 0u);
  EXPECT_EQ(::kill(pid, 0), 0);  // the game runs on

  testkit::write_text(f.release, "");
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));  // and is collected when it ends
  EXPECT_EQ(after->count(), 0);
  EXPECT_EQ(f.log().find("spel gestopt"), std::string::npos);
}

TEST(AfterLaunch, TwoRacingStartsGiveOneHideAndOneWatcher) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<Saved>());
  auto after = std::make_shared<AfterGame>();
  StartedGame first = f.start();
  StartedGame second = f.start();
  const fs::path second_file = *second.argument_file;

  std::thread a([&] {
    after_game_start(app, f.runtime, base::system_clock(), f.watch, std::move(first), f.game_dir,
                     events::GameMode::compact, recorded(after, f.watch, f.runtime));
  });
  std::thread b([&] {
    after_game_start(app, f.runtime, base::system_clock(), f.watch, std::move(second), f.game_dir,
                     events::GameMode::tray, recorded(after, f.watch, f.runtime));
  });
  a.join();
  b.join();
  EXPECT_EQ(app->posted_count(), 1u);

  testkit::write_text(f.release, "");  // both games end
  ASSERT_TRUE(eventually([&] { return !f.watch.running.load() && app->posted_count() == 2; }));
  EXPECT_EQ(after->count(), 1);
  // The unwatched game's argument file goes when that game has ended.
  EXPECT_TRUE(eventually([&] { return !fs::exists(second_file.parent_path()); }));
  const std::string log = f.log();
  EXPECT_EQ(log.find("spel gestopt"), log.rfind("spel gestopt"));
}

TEST(AfterLaunch, ManyStartsWithEveryActionLeaveNoZombies) {
  GameFixture f;
  testkit::write_text(f.release, "");  // every fake game ends at once
  for (const auto action :
       {events::GameMode::tray, events::GameMode::compact, events::GameMode::close}) {
    auto app = std::make_shared<FakeAppHandle>();
    app->post_inline = true;
    app->manage(std::make_shared<Saved>());
    auto after = std::make_shared<AfterGame>();
    for (int i = 0; i < 20; ++i)
      after_game_start(app, f.runtime, base::system_clock(), f.watch, f.start(), f.game_dir, action,
                       recorded(after, f.watch, f.runtime));
    EXPECT_TRUE(eventually([&] { return !f.watch.running.load(); })) << base::wire_name(action);
  }
  EXPECT_TRUE(eventually([] { return testkit::unreaped_children() == 0; }));
}

TEST(WatchOfficial, GameThatComesAndGoesIsWaitedFor) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  auto after = std::make_shared<AfterGame>();
  WatchOptions options = recorded(after, f.watch, f.runtime, 20ms, 1h);
  // The real count, and whether the watcher's own look has found the game:
  // a game that ends before any look saw it is one that never came.
  // Shared: the watcher may outlive this scope should the test fail early.
  auto found = std::make_shared<std::atomic<bool>>(false);
  options.count_games = [found](const fs::path& dir) {
    const std::uint64_t n = count_game_processes(dir);
    if (n > 0) *found = true;
    return n;
  };
  after_game_start(app, f.runtime, base::system_clock(), f.watch, std::nullopt, f.game_dir,
                   events::GameMode::tray, options);
  EXPECT_TRUE(f.watch.running.load());

  // The official launcher starts the game a little later; not ours to wait for.
  platform::ProcessOptions java;
  java.program = f.java;
  java.args = {f.release.string(), "--gameDir", f.game_dir.string()};
  auto pid = platform::start_detached(java);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(eventually([&] { return found->load(); }));
  EXPECT_TRUE(testkit::holds_throughout([&] { return f.watch.running.load(); }, 200ms));

  testkit::write_text(f.release, "");
  EXPECT_TRUE(eventually([&] { return !f.watch.running.load(); }));
  EXPECT_EQ(after->count(), 1);
  EXPECT_THAT(f.log(), ::testing::HasSubstr("spel gestopt: launcher terug"));
}

// A child started as an earlier run of the process started it, and then
// held by nobody.
pid_t spawn_unheld(const fs::path& program, std::vector<std::string> args) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// After a restart in place: the game among the children the process began
// with is watched to its end; a child that had already ended and one that is
// no game are collected; a process that is no child of ours is left alone.
TEST(TakeOver, TheGameOfAnEarlierRunIsWatchedAndTheOtherChildrenCollected) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<WindowMode>());
  auto after = std::make_shared<AfterGame>();
  auto spawn = spawn_unheld;
  const pid_t ended = spawn("/bin/true", {});
  const pid_t other = spawn("/bin/sleep", {"30", (f.game_dir / "x").string()});
  const pid_t game = spawn(f.java, {f.release.string(), "--gameDir", f.game_dir.string()});
  // The earlier run's game is long past its start; so is this one once its
  // command line shows (a starting process shows its new name a moment
  // before its command line).
  ASSERT_TRUE(eventually([&] {
    auto e = platform::read_process(ended);
    auto g = platform::read_process(game);
    return e && e->zombie && g && count_matching_processes({*g}, f.game_dir) == 1;
  }));

  take_over_children(app, f.runtime, base::system_clock(), f.watch, {ended, other, game, 1},
                     f.game_dir, recorded(after, f.watch, f.runtime));
  EXPECT_TRUE(f.watch.running.load());
  EXPECT_EQ(
      app->payloads("game-state"),
      (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":true,"mode":"tray"})")}));
  EXPECT_TRUE(app->requests().empty());  // the window stays as it is
  EXPECT_TRUE(eventually([&] { return !platform::read_process(ended); }));
  EXPECT_TRUE(testkit::holds_throughout([&] { return f.watch.running.load(); }, 200ms));

  ::kill(other, SIGTERM);
  testkit::write_text(f.release, "");
  ASSERT_TRUE(eventually([&] { return !f.watch.running.load() && app->posted_count() == 1; }));
  EXPECT_EQ(after->count(), 1);
  EXPECT_FALSE(platform::read_process(game));
  EXPECT_TRUE(eventually([&] { return testkit::unreaped_children() == 0; }));
}

// After a restart in place: the game the earlier run started shows its
// folder nowhere on its command line (it is in its argument file, or not at
// all), yet it is known by its process and watched to its end, with the
// folder it was started in even when the settings name another one now. Its
// argument file stays until then; the record forgets it then.
TEST(TakeOver, AGameTheLauncherStartedIsKnownByItsProcess) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<WindowMode>());
  auto after = std::make_shared<AfterGame>();
  launch::GameCommand command = f.command();
  const fs::path argument_file = *command.argument_file;
  const pid_t game = spawn_unheld(f.java, command.args);
  note_own_game(game, f.game_dir, argument_file);
  ASSERT_EQ(own_games().size(), 1u);

  take_over_children(app, f.runtime, base::system_clock(), f.watch, {game},
                     f.env.root() / "andere map", recorded(after, f.watch, f.runtime));
  EXPECT_TRUE(f.watch.running.load());
  EXPECT_EQ(
      app->payloads("game-state"),
      (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":true,"mode":"tray"})")}));
  EXPECT_THAT(f.log(), ::testing::HasSubstr("spel van voor de herstart loopt"));
  EXPECT_TRUE(testkit::holds_throughout([&] { return f.watch.running.load(); }, 200ms));
  EXPECT_TRUE(fs::exists(argument_file));

  testkit::write_text(f.release, "");
  ASSERT_TRUE(eventually([&] { return !f.watch.running.load() && app->posted_count() == 1; }));
  EXPECT_EQ(after->game_dir, f.game_dir);
  EXPECT_FALSE(fs::exists(argument_file.parent_path()));
  EXPECT_TRUE(own_games().empty());
  EXPECT_TRUE(eventually([&] { return testkit::unreaped_children() == 0; }));
}

// After a restart during a game the official launcher started: that game
// is no child of ours (its parent left it), so it is watched on the process
// list, as the earlier run did, to its end. With no game at all the restart
// changes nothing.
TEST(TakeOver, AGameThatIsNoChildOfOursIsWatchedOnTheProcessList) {
  GameFixture f;
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<WindowMode>());
  auto after = std::make_shared<AfterGame>();
  const WatchOptions options = recorded(after, f.watch, f.runtime, 50ms);

  take_over_children(app, f.runtime, base::system_clock(), f.watch, {spawn_unheld("/bin/true", {})},
                     f.game_dir, options);
  EXPECT_FALSE(f.watch.running.load());
  EXPECT_TRUE(app->payloads("game-state").empty());

  // The official launcher starts the game in the background and ends.
  const fs::path pid_file = f.env.root() / "spel.pid";
  const pid_t official = spawn_unheld(
      "/bin/sh",
      {"-c", "\"$0\" \"$1\" \"$2\" \"$3\" >/dev/null 2>&1 & echo $! > \"$4\"", f.java.string(),
       f.release.string(), "--gameDir", f.game_dir.string(), pid_file.string()});
  int status = 0;
  ASSERT_EQ(::waitpid(official, &status, 0), official);
  ASSERT_TRUE(eventually([&] { return count_game_processes(f.game_dir) == 1; }));
  const pid_t game = std::stoi(read_text(pid_file));
  EXPECT_NE(platform::read_process(game)->parent, ::getpid());

  take_over_children(app, f.runtime, base::system_clock(), f.watch, {spawn_unheld("/bin/true", {})},
                     f.game_dir, options);
  EXPECT_TRUE(f.watch.running.load());
  EXPECT_EQ(
      app->payloads("game-state"),
      (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":true,"mode":"tray"})")}));
  EXPECT_TRUE(app->requests().empty());  // the window stays as it is
  EXPECT_TRUE(testkit::holds_throughout([&] { return f.watch.running.load(); }, 200ms));
  EXPECT_EQ(after->count(), 0);

  testkit::write_text(f.release, "");
  ASSERT_TRUE(eventually([&] { return !f.watch.running.load() && app->posted_count() == 1; }));
  EXPECT_EQ(after->count(), 1);
  EXPECT_THAT(f.log(), ::testing::HasSubstr("spel gestopt: launcher terug"));
  EXPECT_TRUE(eventually([&] { return testkit::unreaped_children() == 0; }));
}

// A restart in place while the official launcher is still to start the
// game: the earlier run kept until when it would wait, and the new run waits
// on to that limit, then watches the game that comes to its end. A wait that
// is over, or a file that holds no time, starts nothing and goes.
TEST(TakeOver, AWaitForTheOfficialLaunchersGameGoesOnAfterARestart) {
  GameFixture f;
  auto after = std::make_shared<AfterGame>();
  const fs::path pending = WatchOptions().pending_file;
  {
    // The earlier run: its watcher looks once, then waits for a timer that
    // never fires, as if the program were replaced right then.
    std::shared_ptr<async::ManualClock> frozen = std::make_shared<async::ManualClock>();
    async::Runtime earlier{{.task_threads = 1, .clock = frozen}};
    GameWatch watch;
    auto app = std::make_shared<FakeAppHandle>();
    app->manage(std::make_shared<WindowMode>());
    WatchOptions options = recorded(after, watch, earlier, 3s, 900s);
    options.count_games = [](const fs::path&) { return std::uint64_t{0}; };
    after_game_start(app, earlier, *frozen, watch, std::nullopt, f.game_dir, events::GameMode::tray,
                     options);
    ASSERT_TRUE(eventually([&] { return frozen->waiting() == 1; }));
    EXPECT_EQ(read_text(pending), std::to_string(frozen->unix_millis() + 900'000));
  }

  for (const std::string& held :
       {std::to_string(base::system_clock().unix_millis() - 1), std::string("later")}) {
    SCOPED_TRACE(held);
    testkit::write_text(pending, held);
    auto app = std::make_shared<FakeAppHandle>();
    take_over_children(app, f.runtime, base::system_clock(), f.watch,
                       {spawn_unheld("/bin/true", {})}, f.game_dir,
                       recorded(after, f.watch, f.runtime, 20ms));
    EXPECT_FALSE(f.watch.running.load());
    EXPECT_TRUE(app->payloads("game-state").empty());
    EXPECT_FALSE(fs::exists(pending));
  }

  testkit::write_text(pending, std::to_string(base::system_clock().unix_millis() + 3'600'000));
  auto app = std::make_shared<FakeAppHandle>();
  app->manage(std::make_shared<WindowMode>());
  take_over_children(app, f.runtime, base::system_clock(), f.watch, {spawn_unheld("/bin/true", {})},
                     f.game_dir, recorded(after, f.watch, f.runtime, 20ms));
  EXPECT_TRUE(f.watch.running.load());
  EXPECT_EQ(
      app->payloads("game-state"),
      (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":true,"mode":"tray"})")}));
  EXPECT_TRUE(testkit::holds_throughout([&] { return f.watch.running.load(); }, 200ms));

  // The official launcher starts the game now; the wait has found it once
  // the kept limit is gone.
  platform::ProcessOptions java;
  java.program = f.java;
  java.args = {f.release.string(), "--gameDir", f.game_dir.string()};
  ASSERT_TRUE(platform::start_detached(java));
  ASSERT_TRUE(eventually([&] { return !fs::exists(pending); }));
  EXPECT_TRUE(f.watch.running.load());
  EXPECT_EQ(after->count(), 0);

  testkit::write_text(f.release, "");
  ASSERT_TRUE(eventually([&] { return !f.watch.running.load() && app->posted_count() == 1; }));
  EXPECT_EQ(after->count(), 1);
  EXPECT_THAT(f.log(), ::testing::HasSubstr("spel van de officiële launcher nog niet begonnen"));
}

// The watcher's polls follow the runtime's timers and its limit the clock it
// is given: on a manual one for both, the real poll interval and wait limit
// cost no time.
struct ManualTime {
  std::shared_ptr<async::ManualClock> clock = std::make_shared<async::ManualClock>();
  async::Runtime runtime{{.task_threads = 1, .clock = clock}};
};

TEST(WatchOfficial, GameThatNeverComesEndsTheWaitAtTheLimit) {
  GameFixture f;
  ManualTime time;
  auto app = std::make_shared<FakeAppHandle>();
  auto after = std::make_shared<AfterGame>();
  WatchOptions options = recorded(after, f.watch, time.runtime);  // every 3 s, for 900 s
  std::atomic<int> counts{0};
  options.count_games = [&counts](const fs::path&) -> std::uint64_t {
    ++counts;
    return 0;
  };
  f.watch.running = true;
  const auto start = time.clock->now();
  watch_game(time.runtime, *time.clock, f.watch, std::nullopt, app, f.game_dir, options);
  // One look at once, then one per poll interval, none of them in real time:
  // each look arms the next one, and the clock moves to it once it is armed.
  ASSERT_TRUE(eventually([&] { return counts.load() == 1; }));
  EXPECT_TRUE(testkit::holds_throughout([&] { return counts.load() == 1; }, 50ms));
  while (after->count() == 0) {
    ASSERT_TRUE(eventually([&] { return time.clock->waiting() == 1 || after->count() == 1; }));
    if (after->count() == 0) time.clock->advance(3s);
  }
  // The watch is over once the window is asked back, its last step.
  ASSERT_TRUE(eventually([&] { return app->posted_count() == 1u; }));
  EXPECT_FALSE(f.watch.running.load());
  std::lock_guard lock(after->mu);
  EXPECT_GE(after->at - start, 900s);  // not a moment before the limit
  EXPECT_EQ(counts.load(), 300);       // at 0 s, 3 s, ... 897 s
}

TEST(WatchOfficial, GameFoundAtOnceIsCountedWithoutWaitingFirst) {
  GameFixture f;
  ManualTime time;  // never moved: any wait would hang the watch
  auto app = std::make_shared<FakeAppHandle>();
  auto after = std::make_shared<AfterGame>();
  WatchOptions options = recorded(after, f.watch, time.runtime, 1h, 1h);
  std::vector<std::uint64_t> answers = {1, 0};
  options.count_games = [&answers](const fs::path&) -> std::uint64_t {
    std::uint64_t n = answers.front();
    answers.erase(answers.begin());
    return n;
  };
  watch_game(time.runtime, *time.clock, f.watch, std::nullopt, app, f.game_dir, options);
  ASSERT_TRUE(eventually([&] { return after->count() == 1; }));
  EXPECT_TRUE(answers.empty());
}

// What the page receives: the count as a bare number, the launcher's own
// game among it (its command line does not show its folder).
TEST(GamesRunningCommand, AnswersTheCount) {
  GameFixture f;
  command::test_support::CommandBench bench({commands()});
  bench.shared->resolve_game_dir = [&f] { return f.game_dir; };
  auto got = bench.call("games_running");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.text, "0");

  StartedGame game = f.start();
  EXPECT_EQ(bench.call("games_running").text, "1");
  testkit::write_text(f.release, "");
  ASSERT_TRUE(game.process.wait());
  clear_after_game(game);
  EXPECT_EQ(bench.call("games_running").text, "0");
}

}  // namespace
}  // namespace game
