/*
 * Checks how the main window is put aside and restored around a game, and which processes count as
 * a running game. The window tests put a fake app handle in place of the real one and compare its
 * recorded requests as exact, ordered lists, so reordering calls in the window code fails here
 * even when the final state is the same. The process tests go from hand-built process records,
 * through argument files and links on disk, to real child processes.
 */
#include "launcher/src/game/game_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/src/game/game_processes.h"
#include "launcher/src/launch/argument_file.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_game_process.h"
#include "testing/temp_env.h"

namespace {

using testkit::FakeAppHandle;

// The first restore finds a record and makes eight requests. The second finds none and skips size,
// position and minimum size, but it still emits the state.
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
  // The fake's list keeps growing over both calls: eight requests with a record, then 8 - 3 = 5
  // without one.
  EXPECT_EQ(app->requests().size(), 8u + 5u);
}

// The handle is valid here and has a window, just not "main". The early return comes before the
// emit, so no event may appear either.
TEST(RestoreMainWindow, NoMainWindowDoesNothing) {
  auto app = std::make_shared<FakeAppHandle>();
  app->set_windows({"splash"});
  game::restore_main_window(app);
  EXPECT_TRUE(app->requests().empty());
  EXPECT_TRUE(app->events().empty());
}

TEST(CompactPosition, BottomRightOfTheWorkAreaWrappingIn32Bits) {
  using webshell::WorkArea;
  // Pairs a work area, given as x, y, width and height, with the top-left corner expected for the
  // compact window.
  struct Case {
    WorkArea area;
    game::WindowPosition at;
  };
  // The offsets are 360 + 16 = 376 across and 112 + 16 = 128 down. In the wrapping row, x is
  // 2147483600 + 1000 - 376 = 2147484224, which is past the int32 maximum and becomes -2147483072
  // after subtracting 2^32. The empty area shows that nothing is clamped to zero.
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

// One compact hide: the inputs set on the fake, then the requests and the saved record they must
// lead to. An empty area stands for an unknown monitor, and an empty saved for no record at all.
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
  // The same sequence without the position request, because the window is not moved when no work
  // area can be read.
  const std::vector<std::string> compact_in_place = {"min_size 0x0 main", "size 360x112 main",
                                                     "always_on_top_on main", "resizable_off main",
                                                     "show main"};
  const webshell::WorkArea area{0, 0, 1920, 1040};
  // Differs from the compact size, so a record taken after the window had been shrunk could not
  // pass for this one.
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
    // With failing queries neither geometry nor work area can be read, although both are set
    // above. The hide must still go through, just without a record or a move.
    app->queries_fail = c.queries_fail;

    game::hide_launcher_for_game(app, events::GameMode::compact);
    EXPECT_EQ(app->requests(), c.requests);
    // Taking the record compares presence and value in one step, since an empty optional equals
    // only another empty one.
    EXPECT_EQ(saved->take(), c.saved);
    ASSERT_EQ(app->payloads("game-state").size(), 1u);
    EXPECT_EQ(app->payloads("game-state")[0].dump(), R"({"running":true,"mode":"compact"})");
  }
}

// Runs both halves against one Saved record, so the geometry that is restored is the one the hide
// read itself, not one the test put there. The negative x checks that the sign survives the
// conversion from double.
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
  // Stepping back eight from the end of a shorter vector would be undefined, so the test stops
  // here if there are too few requests. The tail is compared because the compact hide's own
  // requests come before it.
  ASSERT_GE(requests.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(requests.end() - 8, requests.end()),
      (std::vector<std::string>{"always_on_top_off main", "resizable_on main", "size 1300x820 main",
                                "position -20,35 main", "min_size 1080x700 main", "show main",
                                "unminimize main", "focus main"}));
}

// Tray and close take the same branch and make the same single request; the mode in the payload is
// what tells them apart.
TEST(HideLauncherForGame, OtherActionsHideAndNoMainWindowDoesNothing) {
  for (const auto action : {events::GameMode::tray, events::GameMode::close}) {
    auto app = std::make_shared<FakeAppHandle>();
    app->manage(std::make_shared<game::Saved>());
    game::hide_launcher_for_game(app, action);
    EXPECT_EQ(app->requests(), std::vector<std::string>{"hide main"});
    EXPECT_EQ(app->payloads("game-state").at(0).dump(),
              R"({"running":true,"mode":")" + std::string(base::wire_name(action)) + R"("})");
  }
  // Uses compact, the action with the most steps, to show that the check for "main" comes before
  // all of them.
  auto app = std::make_shared<FakeAppHandle>();
  app->set_windows({"splash"});
  game::hide_launcher_for_game(app, events::GameMode::compact);
  EXPECT_TRUE(app->requests().empty());
  EXPECT_TRUE(app->events().empty());
}

// A game is a JVM whose --gameDir is the folder, spelled plainly; a Java
// program that only mentions the folder, in any case, is not.
TEST(CountGameProcesses, TheGameDirValueNamesTheFolder) {
  const std::string dir = "/home/speler/.zelk";
  struct Case {
    std::string comm;
    std::vector<std::string> cmdline;
    std::uint64_t counted;
  };
  // Each row is the process name, its argument list and the expected count. A value counts after
  // "--gameDir" as the next argument or after "=" in the same one. In the row with "--gameDir="
  // followed by the folder, the value is empty and the next argument is not taken in its place.
  const Case cases[] = {
      {"java", {"java", "-cp", "a.jar", "Main", "--gameDir", dir, "--width", "854"}, 1},
      {"java", {"java", "Main", "--gameDir=" + dir}, 1},
      {"JAVAW", {"javaw", "--gameDir", dir}, 1},
      {"javascript", {"x", "--gameDir", dir}, 1},  // the prefix "java" is enough
      // Spelled otherwise, the same folder.
      {"java", {"java", "--gameDir", "/home//speler/./.zelk/"}, 1},
      {"java", {"java", "--gameDir=/home/speler/logs/../.zelk"}, 1},
      // Another folder, or the folder in another case.
      {"java", {"java", "--gameDir", "/Home/Speler/.ZELK"}, 0},
      {"java", {"java", "--gameDir", dir + "2"}, 0},
      {"java", {"java", "--gameDir", dir + "/mods"}, 0},
      {"java", {"java", "--gameDir", "/home/speler"}, 0},
      {"java", {"java", "--gameDir=.zelk"}, 0},
      // Java programs that merely mention the folder.
      {"java", {"java", "-Djava.library.path=" + dir + "/natives", "-cp", dir + "/a.jar"}, 0},
      {"java", {"java", "-jar", "tool.jar", dir}, 0},
      {"java", {"java", "--assetsDir", dir, "--gameDirectory", dir}, 0},
      {"java", {"java", "--gamedir", dir}, 0},
      {"java", {"java", "--gameDir"}, 0},
      {"java", {"java", "--gameDir=", dir}, 0},
      {"java", {"--gameDir=" + dir}, 0},  // the program's own name
      // Not Java.
      {"jav", {"jav", "--gameDir", dir}, 0},
      {"python3", {"python3", "--gameDir", dir}, 0},
  };
  for (const Case& c : cases) {
    platform::ProcessInfo p;
    p.comm = c.comm;
    p.cmdline = c.cmdline;
    EXPECT_EQ(game::count_matching_processes({p}, dir), c.counted)
        << c.comm << " " << testing::PrintToString(c.cmdline);
    // The folder asked for is normalized too, not just the one on the command line, so trailing
    // slashes must not change the count.
    EXPECT_EQ(game::count_matching_processes({p}, dir + "//"), c.counted);
  }
  // Each living game counts once; one that ended does not.
  platform::ProcessInfo game;
  game.comm = "java";
  // Names the folder in both forms, yet the process must count once: the sum is over processes,
  // not over matching arguments.
  game.cmdline = {"java", "--gameDir", dir, "--gameDir=" + dir};
  platform::ProcessInfo ended = game;
  ended.zombie = true;
  // Two living copies and one zombie with the same command line give 2.
  EXPECT_EQ(game::count_matching_processes({game, game, ended}, dir), 2u);
  EXPECT_EQ(game::count_matching_processes({}, dir), 0u);
}

// The game folder may stand in the argument file the JVM reads ("@" and an
// absolute path), and be spelled through a link: it is the same folder.
TEST(CountGameProcesses, AGameDirInAnArgumentFileOrThroughALinkCounts) {
  testkit::TempEnv env;
  // The space in the name checks that a path with a space is still read back as one value from the
  // argument file.
  const std::filesystem::path dir = env.root() / "Spel Map";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directory_symlink(dir, env.root() / "link");
  // Writes the arguments to a file below the temporary root and returns the "@" argument that
  // refers to it by its full path.
  const auto file_with = [&](const std::string& name, const std::vector<std::string>& args) {
    testkit::write_text(env.root() / name, launch::argument_file_text(args));
    return "@" + (env.root() / name).string();
  };
  const std::string named = file_with("named.args", {"-Dx=y", "Main", "--gameDir", dir.string()});
  // Combines three variations in one value: the "=" form, the link instead of the real folder, and
  // a trailing slash.
  const std::string linked =
      file_with("linked.args", {"Main", "--gameDir=" + (env.root() / "link/").string()});
  const std::string other =
      file_with("other.args", {"Main", "--gameDir", (env.root() / "x").string()});
  struct Case {
    std::vector<std::string> cmdline;
    std::uint64_t counted;
  };
  // The first three rows reach the folder through a file, through a file and the link, and through
  // the link alone. The fourth file is read as well but names another folder. In the row with "@"
  // before the named file, the argument starts with "@@", which Java takes as an escaped plain
  // "@". The last row points at a directory, which has no arguments to read.
  const Case cases[] = {
      {{"java", "-cp", "a.jar", named}, 1},
      {{"java", linked}, 1},
      {{"java", "--gameDir", (env.root() / "link").string()}, 1},
      {{"java", other}, 0},
      // Not read as an argument file: relative, escaped, after Java stops
      // reading them, or missing.
      {{"java", "@named.args"}, 0},
      {{"java", "@" + named}, 0},
      {{"java", "--disable-@files", named}, 0},
      {{"java", "@" + (env.root() / "missing.args").string()}, 0},
      {{"java", "@" + dir.string()}, 0},
  };
  for (const Case& c : cases) {
    platform::ProcessInfo p;
    p.comm = "java";
    p.cmdline = c.cmdline;
    EXPECT_EQ(game::count_matching_processes({p}, dir), c.counted)
        << testing::PrintToString(c.cmdline);
  }
}

TEST(CountGameProcesses, SeesARunningProcessOfOurOwn) {
  testkit::TempEnv env;
  const auto folder = env.root() / "Spel Map";
  // Another Java program of the player's that names the folder.
  const testkit::FakeGameProcess other(env.root() / "ander",
                                       std::vector<std::string>{"-jar", (folder / "x").string()});
  const testkit::FakeGameProcess game(env.root() / "spel", folder);
  ASSERT_TRUE(game.started() && other.started());
  std::uint64_t seen = 0;
  // A new process may not show its final command line at once, so the count is polled until it is
  // no longer zero. The lambda keeps the last value in seen for the check below.
  testkit::eventually([&] {
    seen = game::count_game_processes(env.root() / "Spel Map/");
    return seen != 0;
  });
  // Exactly one: the game is found through the trailing slash, and the other program is left out.
  EXPECT_EQ(seen, 1u);
  // Asked after the game has been seen, so a zero here comes from the different case of the name
  // and not from a process that is still starting.
  EXPECT_EQ(game::count_game_processes(env.root() / "SPEL MAP"), 0u);
}

}  // namespace
