/*
 * Checks the launcher's start-up against real files: the renames of the old data and game folders,
 * the clean-up of the temp folder, the search for another running launcher, and prepare_start as a
 * whole. Each test that touches the disk has its own TempEnv, so folders and logs do not carry
 * over between tests. The tests put files in place, make one call and then look at what is on
 * disk, what the launcher log says and what came back. The last test also starts a real child
 * process, because prepare_start looks at the machine's own process list.
 */
#include "launcher/src/lib/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/folders/folders.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

// POSIX leaves it to the program to declare this; the spawn in the last test passes it so the
// child gets the same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::read_text;
using testkit::write_text;

// Folder renames under a temporary data home. `env` has to stay declared before `base`, as members
// are initialised in that order and `base` is taken from it.
struct Renames : ::testing::Test {
  testkit::TempEnv env;
  fs::path base = env.data_home();
  // The log lies inside the data folder and moves along with it, so it is looked for under the new
  // name first and under the old one when no rename took place.
  std::string log() {
    std::error_code ec;
    for (auto dir : {"ZELK RP", "TavenMoor"}) {
      if (fs::exists(base / dir / "logs/launcher.log", ec))
        return read_text(base / dir / "logs/launcher.log");
    }
    // Without a log the text is empty, so a check that some line is absent also holds when nothing
    // was logged at all.
    return "";
  }
  void write_settings(const fs::path& data_dir, settings_file::Settings s) {
    write_text(data_dir / "settings.json", settings_file::write_settings(s));
  }
  // Stands for "no game runs from this folder", which lets the game folder be renamed.
  static std::uint64_t no_game(const fs::path&) { return 0; }
};

// Both renames in one call, with three stored paths: two inside the old folders that must follow,
// and one beside them that must not.
TEST_F(Renames, BothFoldersMoveAndSettingsFollow) {
  settings_file::Settings s = settings_file::default_settings();
  // other letter case and surrounding spaces: trimmed, moved, the rest kept
  s.java_path = "  " + (base / "taVENmoor/runtime/bin/java").string() + " ";
  // The trailing slash has to survive: "<base>/.TAVENMOOR/" becomes "<base>/.zelk/".
  s.client_dir = (base / ".TAVENMOOR").string() + "/";
  s.game_dir = (base / "TavenMoorX/spel").string();  // a sibling stays
  write_settings(base / "TavenMoor", s);
  // The subfolder shows that the contents move along and that no empty new folder is made instead.
  fs::create_directories(base / ".tavenmoor/mods");

  lib::rename_legacy_folders(base, no_game);

  EXPECT_FALSE(fs::exists(base / "TavenMoor"));
  EXPECT_TRUE(fs::is_directory(base / "ZELK RP"));
  EXPECT_FALSE(fs::exists(base / ".tavenmoor"));
  EXPECT_TRUE(fs::is_directory(base / ".zelk/mods"));
  // The old data folder is gone by now, so these settings can only come from the file that moved
  // to the new one.
  settings_file::Settings after = settings_file::load_settings();
  // The spaces are gone, "taVENmoor" matched despite its letter case, and the part below the
  // folder, "/runtime/bin/java", is unchanged.
  EXPECT_EQ(after.java_path, (base / "ZELK RP/runtime/bin/java").string());
  EXPECT_EQ(after.client_dir, (base / ".zelk").string() + "/");
  // "TavenMoorX" starts with the old folder's name. A comparison of bare text would turn it into
  // "ZELK RPX", so the match has to end at a folder boundary.
  EXPECT_EQ(after.game_dir, (base / "TavenMoorX/spel").string());
  EXPECT_NE(log().find("launcherdata hernoemd naar " + (base / "ZELK RP").string()),
            std::string::npos);
  EXPECT_NE(log().find("ZELK-map hernoemd naar " + (base / ".zelk").string()), std::string::npos);
}

// One obstacle for each folder: for the data folder something already has the new name, for the
// game folder the old name is a link.
TEST_F(Renames, NothingWhenTheNewNameIsTakenOrTheOldIsALink) {
  fs::create_directories(base / "TavenMoor");
  // A plain file is enough to block the rename; the new name need not be a folder.
  write_text(base / "ZELK RP", "a file in the way");
  fs::create_directories(base / "elders/.tavenmoor");
  fs::create_directory_symlink(base / "elders/.tavenmoor", base / ".tavenmoor");

  lib::rename_legacy_folders(base, no_game);

  EXPECT_TRUE(fs::is_directory(base / "TavenMoor"));
  EXPECT_TRUE(fs::is_symlink(base / ".tavenmoor"));
  EXPECT_FALSE(fs::exists(base / ".zelk"));
  EXPECT_EQ(log().find("hernoemd"), std::string::npos);
}

// Two separate reasons to leave the game folder alone, tried one after the other on the same
// folders: a game that still runs, and a client folder set to a place outside it.
TEST_F(Renames, GameFolderWaitsForARunningGameAndStaysWhenTheClientIsElsewhere) {
  // The data folder already has its new name, so only the game folder is left to rename.
  fs::create_directories(base / "ZELK RP");
  fs::create_directories(base / ".tavenmoor");
  lib::rename_legacy_folders(base, [](const fs::path&) -> std::uint64_t { return 1; });
  EXPECT_TRUE(fs::is_directory(base / ".tavenmoor"));
  EXPECT_NE(log().find("ZELK-map hernoemen uitgesteld: het spel draait nog uit de oude map"),
            std::string::npos);

  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = (env.root() / "ander/spel").string();
  write_settings(base / "ZELK RP", s);
  // No game runs this time, so the client folder set elsewhere is what holds the rename back.
  lib::rename_legacy_folders(base, no_game);
  EXPECT_TRUE(fs::is_directory(base / ".tavenmoor"));
  EXPECT_FALSE(fs::exists(base / ".zelk"));
}

// Each entry that must stay differs from a removable one in a single respect: a part of the name,
// letter case, length, or being a file or a link.
TEST(TempLeftovers, OnlyOurNamedEntriesAndNoLinks) {
  testkit::TempEnv env;
  fs::path tmp = env.root() / "t";
  fs::create_directories(tmp / "TavenMoor Launcher-0.3.38-updater-AbC/inner");
  // Updater leftovers go whether they are a file or a folder; the tray entries below go only as
  // folders.
  write_text(tmp / "TavenMoor Launcher-0.3.38-updater-file", "x");
  // Has our prefix but lacks "-updater-", so it stays.
  fs::create_directories(tmp / "TavenMoor Launcher-0.3.38-keep");
  // Letter case counts here, unlike in the comparison of program names for other_launcher_running.
  fs::create_directories(tmp / "tavenmoor launcher-0.3.38-updater-x");
  fs::create_directories(env.root() / "target");
  fs::create_directory_symlink(env.root() / "target", tmp / "TavenMoor Launcher-1-updater-link");
  // Tray icon folders of runs that ended without their clean-up.
  write_text(tmp / "tm-tray-Ab12Cd/tm-tray.png", "png");
  // Seven characters after "tm-tray-" where our folders have six, so the length must match
  // exactly.
  fs::create_directories(tmp / "tm-tray-Ab12Cd7");
  write_text(tmp / "tm-tray-Xy34Zw", "a file");
  fs::create_directory_symlink(env.root() / "target", tmp / "tm-tray-Link01");

  lib::remove_temp_leftovers(tmp);

  EXPECT_FALSE(fs::exists(tmp / "TavenMoor Launcher-0.3.38-updater-AbC"));
  EXPECT_FALSE(fs::exists(tmp / "TavenMoor Launcher-0.3.38-updater-file"));
  EXPECT_TRUE(fs::exists(tmp / "TavenMoor Launcher-0.3.38-keep"));
  EXPECT_TRUE(fs::exists(tmp / "tavenmoor launcher-0.3.38-updater-x"));
  EXPECT_TRUE(fs::is_symlink(tmp / "TavenMoor Launcher-1-updater-link"));
  // The folder behind both links is still there: the links were neither removed nor followed.
  EXPECT_TRUE(fs::exists(env.root() / "target"));
  EXPECT_FALSE(fs::exists(tmp / "tm-tray-Ab12Cd"));
  EXPECT_TRUE(fs::exists(tmp / "tm-tray-Ab12Cd7"));
  EXPECT_TRUE(fs::exists(tmp / "tm-tray-Xy34Zw"));
  EXPECT_TRUE(fs::is_symlink(tmp / "tm-tray-Link01"));
  lib::remove_temp_leftovers(env.root() / "missing");  // nothing to list: no fault
}

// The process list is made up here, so the rule is tested without regard to what runs on the
// machine.
TEST(OtherLauncher, SameProgramNameOfAnotherProcess) {
  auto info = [](pid_t pid, std::string exe) {
    platform::ProcessInfo p;
    p.pid = pid;
    p.exe = fs::path("/opt/x") / exe;
    return p;
  };
  const fs::path own = "/home/s/.local/share/TavenMoor Launcher/tavenmoor-launcher";
  // Process 10 is the caller itself and does not count, though its name matches.
  EXPECT_FALSE(lib::other_launcher_running({info(10, "tavenmoor-launcher")}, 10, own));
  // A match needs only the file name: both the folder and the letter case differ here.
  EXPECT_TRUE(
      lib::other_launcher_running({info(10, "x"), info(11, "TavenMoor-Launcher")}, 10, own));
  // Linux adds " (deleted)" to a process's program path once that file is removed or replaced, as
  // an update does; such a process still counts.
  EXPECT_TRUE(lib::other_launcher_running({info(11, "tavenmoor-launcher (deleted)")}, 10, own));
  // The whole name is compared, so a longer name with the same start is another program.
  EXPECT_FALSE(lib::other_launcher_running({info(11, "tavenmoor-launcher2")}, 10, own));
}

// Runs prepare_start in a temporary home with a secret store in memory, so no test reaches the
// player's real one.
struct Prepare : ::testing::Test {
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  // `input` is what the start reads as its standard input; the default is an input that ends at
  // once.
  std::variant<int, lib::StartupData> prepare(std::vector<std::string> args,
                                              std::string input = "") {
    std::istringstream in(input);
    return lib::prepare_start(args, in, store);
  }
  // Looks under the new data folder name only, which is where a start writes its log in these
  // tests.
  std::string log() { return read_text(env.data_home() / "ZELK RP/logs/launcher.log"); }
};

// Without --play a handover is the whole job of the process, so even an unreadable session ends it
// with 0 and a log line.
TEST_F(Prepare, HandoverWithoutPlayEndsWithZeroAndIsLogged) {
  auto r = prepare({"/opt/l", "--import-session"}, "");
  ASSERT_TRUE(std::holds_alternative<int>(r));
  EXPECT_EQ(std::get<int>(r), 0);
  EXPECT_NE(
      log().find("sessie uit de client niet overgenomen: Sessie uit de client is onleesbaar."),
      std::string::npos);
  EXPECT_EQ(log().find("gestart"), std::string::npos);  // nothing after the handover ran
}

TEST_F(Prepare, PlayFlagsAndLoginRequest) {
  // With --play the start goes on to a StartupData, although the input is an empty JSON object.
  auto with_play = prepare({"/opt/l", "--import-session", "--play"}, "{}");
  ASSERT_TRUE(std::holds_alternative<lib::StartupData>(with_play));
  EXPECT_TRUE(std::get<lib::StartupData>(with_play).play_after_start);
  // Only the program path is kept, so a restart with these arguments does not repeat the handover
  // or the play.
  EXPECT_EQ(std::get<lib::StartupData>(with_play).restart_args,
            (std::vector<std::string>{"/opt/l"}));
  // The start hands on the store it was given, for the whole run.
  EXPECT_EQ(std::get<lib::StartupData>(with_play).secrets.backend(), store.backend);
  EXPECT_NE(log().find("launcher 0.3.39 gestart (auth: official-launcher)"), std::string::npos);

  // --play means something only beside --import-session; alone it is passed over and the launcher
  // starts as usual.
  auto play_only = prepare({"/opt/l", "--play"});
  EXPECT_FALSE(std::get<lib::StartupData>(play_only).play_after_start);
  EXPECT_FALSE(std::get<lib::StartupData>(play_only).login_request);

  // Port 0 makes the login request invalid, yet the start itself goes on. The next call differs
  // only in the port, so the port is what decides.
  auto bad_login = prepare({"/opt/l", "--login", "--reply", "0", "--nonce", std::string(32, 'a')});
  EXPECT_FALSE(std::get<lib::StartupData>(bad_login).login_request);

  auto login = prepare({"/opt/l", "--login", "--reply", "5000", "--nonce", std::string(32, 'a')});
  ASSERT_TRUE(std::get<lib::StartupData>(login).login_request);
  EXPECT_EQ(std::get<lib::StartupData>(login).login_request->port, 5000);
}

// The test executable's clock for the shared client's time rules: its read
// time-out and minimum rates measure on it, and no limit for a whole exchange
// runs beside them on the system's clock. Without one, the system's clock and
// the launcher's limits.
TEST_F(Prepare, TheTestsClockRunsTheClientsTimeRules) {
  auto clock = std::make_shared<testkit::FakeClock>();
  std::istringstream in;
  auto on_test_clock = lib::prepare_start({"/opt/l"}, in, store, clock);
  ASSERT_TRUE(std::holds_alternative<lib::StartupData>(on_test_clock));
  const auto& held = std::get<lib::StartupData>(on_test_clock).http_client.options();
  // Compares pointers: the client holds the very clock that was passed in, so moving it here moves
  // the client's time.
  EXPECT_EQ(held.clock, clock);
  // Zero stands for no limit on the whole exchange; the read time-out and the minimum rate stay
  // on.
  EXPECT_EQ(held.timeout, std::chrono::milliseconds(0));
  EXPECT_EQ(held.read_timeout, std::chrono::seconds(30));
  EXPECT_TRUE(held.min_rate.active());

  auto usual = prepare({"/opt/l"});
  const auto& options = std::get<lib::StartupData>(usual).http_client.options();
  EXPECT_EQ(options.clock.get(), &base::system_clock());
  EXPECT_EQ(options.timeout, std::chrono::seconds(30));
}

// A start beside another running launcher must leave the old folders alone, and the same start
// must rename them once that launcher is gone.
TEST_F(Prepare, SecondLauncherSkipsTheRenames) {
  fs::create_directories(env.data_home() / "TavenMoor");
  // Another process running a program of our own file name (other letter case).
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  std::string upper = exe->filename().string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The test's own program name in upper case, in another folder: only the file name without its
  // letter case can give the match.
  fs::path twin = env.root() / "bin" / upper;
  fs::create_directories(twin.parent_path());
  // The process list shows the file a process runs, so a copy of sleep under our name passes for a
  // second launcher.
  fs::copy_file("/bin/sleep", twin);
  fs::permissions(twin, fs::perms::owner_all);
  // The argument array wants writable text, hence strings and not literals. The 30 seconds let the
  // child end by itself should the test stop before the kill.
  std::string a0 = twin.string(), a1 = "30";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, a0.c_str(), nullptr, nullptr, argv, environ), 0);
  const fs::path exe_link = "/proc/" + std::to_string(pid) + "/exe";
  ASSERT_TRUE(testkit::eventually([&] {
    // A failed read gives an empty path, which counts as "not yet" and is tried again. The twin's
    // path is made canonical because the system reports it with links resolved.
    std::error_code ec;
    return fs::read_symlink(exe_link, ec) == fs::canonical(twin);
  }));

  (void)prepare({"/opt/l"});
  EXPECT_TRUE(fs::is_directory(env.data_home() / "TavenMoor"));

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // This test runs alone in its run, but another run on the machine (another
  // checkout's tests) may start a program of this name at any moment, also
  // between the look below and the start's own, and the start then rightly
  // skips the renames. So the start is tried again, each time once no such
  // program runs; a start that never renames still fails every try.
  for (int attempt = 0; attempt < 10 && fs::exists(env.data_home() / "TavenMoor"); ++attempt) {
    ASSERT_TRUE(testkit::eventually([] { return !lib::other_launcher_running(); }, 60s))
        << "another program of this test's name kept running";
    (void)prepare({"/opt/l"});
  }
  // With the twin gone the rename happens, which shows that the running process was what held it
  // back.
  EXPECT_FALSE(fs::exists(env.data_home() / "TavenMoor"));
  EXPECT_TRUE(fs::is_directory(env.data_home() / "ZELK RP"));
}

}  // namespace
