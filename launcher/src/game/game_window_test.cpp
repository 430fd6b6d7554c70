#include "launcher/src/game/game_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "launcher/src/game/game_processes.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

extern char** environ;

namespace {

using testkit::FakeAppHandle;

TEST(RestoreMainWindow, AppliesSavedGeometryOnceThenOnlyShows) {
  auto app = std::make_shared<FakeAppHandle>();
  auto saved = std::make_shared<game::Saved>();
  app->manage(saved);
  saved->put({640, 480, -20, 35});

  game::restore_main_window(app);
  EXPECT_EQ(app->requests(), (std::vector<std::string>{
                                 "always_on_top_off main", "resizable_on main", "size 640x480 main",
                                 "position -20,35 main", "min_size 1080x700 main", "show main",
                                 "unminimize main", "focus main"}));
  EXPECT_FALSE(saved->take());  // the record was taken

  game::restore_main_window(app);  // e.g. the watcher after a tray restore
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "game-state");
    EXPECT_EQ(e.payload.dump(), R"({"running":false,"mode":""})");
  }
  EXPECT_EQ(app->requests().size(), 8u + 5u);
}

TEST(RestoreMainWindow, NoMainWindowDoesNothing) {
  auto app = std::make_shared<FakeAppHandle>();
  app->set_windows({"splash"});
  game::restore_main_window(app);
  EXPECT_TRUE(app->requests().empty());
  EXPECT_TRUE(app->events().empty());
}

TEST(CompactPosition, BottomRightOfTheWorkAreaWrappingIn32Bits) {
  using webshell::WorkArea;
  struct Case {
    WorkArea area;
    game::WindowPosition at;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 0, 1920, 1040}, {1544, 912}},     // panel at the bottom: above it
           {{1920, 28, 1280, 996}, {2824, 896}},  // second monitor, panel at the top
           {{-1280, -200, 1280, 1024}, {-376, 696}},
           {{2147483600, 2147483600, 1000, 1000}, {-2147483072, -2147482824}},  // wraps
           {{0, 0, 0, 0}, {-376, -128}},
       }) {
    EXPECT_EQ(game::compact_position(c.area), c.at) << c.area.x << "," << c.area.y;
  }
}

struct HideCase {
  std::string name;
  double scale;
  std::optional<webshell::WorkArea> area;
  bool queries_fail;
  std::vector<std::string> requests;
  std::optional<game::SavedGeometry> saved;
};

TEST(HideLauncherForGame, CompactAtEveryScaleMonitorAndFailingQuery) {
  const std::vector<std::string> compact_at_corner = {
      "min_size 0x0 main",     "size 360x112 main",  "position 1544,912 main",
      "always_on_top_on main", "resizable_off main", "show main"};
  const std::vector<std::string> compact_in_place = {"min_size 0x0 main", "size 360x112 main",
                                                     "always_on_top_on main", "resizable_off main",
                                                     "show main"};
  const webshell::WorkArea area{0, 0, 1920, 1040};
  const game::SavedGeometry before{1280, 800, 320, 140};
  // Window units are logical pixels, so the scale changes nothing.
  for (const HideCase& c : std::vector<HideCase>{
           {"scale 1", 1, area, false, compact_at_corner, before},
           {"scale 2", 2, area, false, compact_at_corner, before},
           {"no monitor", 1, std::nullopt, false, compact_in_place, before},
           {"queries fail", 2, area, true, compact_in_place, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<FakeAppHandle>();
    auto saved = std::make_shared<game::Saved>();
    app->manage(saved);
    webshell::WindowGeometry g;
    g.x = 320;
    g.y = 140;
    g.width = 1280;
    g.height = 800;
    g.scale_factor = c.scale;
    app->set_geometry("main", g);
    app->set_work_area(c.area);
    app->queries_fail = c.queries_fail;

    game::hide_launcher_for_game(app, events::GameMode::compact);
    EXPECT_EQ(app->requests(), c.requests);
    EXPECT_EQ(saved->take(), c.saved);
    ASSERT_EQ(app->payloads("game-state").size(), 1u);
    EXPECT_EQ(app->payloads("game-state")[0].dump(), R"({"running":true,"mode":"compact"})");
  }
}

TEST(HideLauncherForGame, CompactThenRestoreGivesTheOldWindowBack) {
  auto app = std::make_shared<FakeAppHandle>();
  auto saved = std::make_shared<game::Saved>();
  app->manage(saved);
  webshell::WindowGeometry g;
  g.x = -20;
  g.y = 35;
  g.width = 1300;
  g.height = 820;
  app->set_geometry("main", g);
  game::hide_launcher_for_game(app, events::GameMode::compact);
  game::restore_main_window(app);
  auto requests = app->requests();
  ASSERT_GE(requests.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(requests.end() - 8, requests.end()),
      (std::vector<std::string>{"always_on_top_off main", "resizable_on main", "size 1300x820 main",
                                "position -20,35 main", "min_size 1080x700 main", "show main",
                                "unminimize main", "focus main"}));
}

TEST(HideLauncherForGame, OtherActionsHideAndNoMainWindowDoesNothing) {
  for (const auto action : {events::GameMode::tray, events::GameMode::close}) {
    auto app = std::make_shared<FakeAppHandle>();
    app->manage(std::make_shared<game::Saved>());
    game::hide_launcher_for_game(app, action);
    EXPECT_EQ(app->requests(), std::vector<std::string>{"hide main"});
    EXPECT_EQ(app->payloads("game-state").at(0).dump(),
              R"({"running":true,"mode":")" + std::string(base::wire_name(action)) + R"("})");
  }
  auto app = std::make_shared<FakeAppHandle>();
  app->set_windows({"splash"});
  game::hide_launcher_for_game(app, events::GameMode::compact);
  EXPECT_TRUE(app->requests().empty());
  EXPECT_TRUE(app->events().empty());
}

platform::ProcessInfo proc(std::string exe, std::vector<std::string> args) {
  platform::ProcessInfo p;
  p.exe = std::filesystem::path("/usr/lib/jvm/bin") / exe;
  p.comm = exe.substr(0, 15);
  p.cmdline = std::move(args);
  return p;
}

TEST(CountGameProcesses, JavaPrefixAndFolderSubstringIgnoringCase) {
  std::vector<platform::ProcessInfo> list = {
      proc("java", {"java", "-Dx=/Home/Speler/.ZELK/natives", "-cp", "/home/speler/.zelk/a.jar"}),
      proc("javascript", {"x", "/home/speler/.zelk2/file"}),  // prefix "java" is enough
      proc("JAVAW", {"/home/speler/.zelk"}),
      proc("jav", {"/home/speler/.zelk"}),                // name too short
      proc("python3", {"/home/speler/.zelk/x.py"}),       // not java
      proc("java", {"java", "/home/speler/.tavenmoor"}),  // other folder
  };
  list.push_back(proc("java", {"java", "/home/speler/.zelk"}));
  list.back().zombie = true;  // ended, not yet collected

  EXPECT_EQ(game::count_matching_processes(list, "/home/speler/.zelk"), 3u);
  EXPECT_EQ(game::count_matching_processes({}, "/home/speler/.zelk"), 0u);
}

TEST(CountGameProcesses, SeesARunningProcessOfOurOwn) {
  testkit::TempEnv env;
  // A copy of sleep named like a Java runtime, its argument naming the folder.
  auto fake_java = env.root() / "javaw";
  std::filesystem::copy_file("/bin/sleep", fake_java);
  std::filesystem::permissions(fake_java, std::filesystem::perms::owner_all);
  auto folder = env.root() / "Spel Map";
  std::string arg = "30";
  std::string program = fake_java.string();
  std::string marker = (folder / "x").string();
  // sleep ignores nothing: give the folder as the program name (argv[0]).
  char* argv[] = {marker.data(), arg.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  std::uint64_t seen = 0;
  testkit::eventually([&] {
    seen = game::count_game_processes(env.root() / "SPEL MAP");
    return seen != 0;
  });
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(game::count_game_processes(env.root() / "Andere Map"), 0u);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
