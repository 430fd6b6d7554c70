#include "launcher/src/game/game_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "launcher/src/game/game_processes.h"
#include "testing/temp_env.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"

extern char** environ;

namespace {

using testing_support::FakeAppHandle;

TEST(RestoreMainWindow, AppliesSavedGeometryOnceThenOnlyShows) {
  auto app = std::make_shared<FakeAppHandle>();
  auto saved = std::make_shared<game::Saved>();
  app->manage(saved);
  saved->put({640, 480, -20, 35});

  game::restore_main_window(app);
  EXPECT_EQ(app->requests(),
            (std::vector<std::string>{"always_on_top_off main", "resizable_on main",
                                      "size 640x480 main", "position -20,35 main",
                                      "min_size 1080x700 main", "show main", "unminimize main",
                                      "focus main"}));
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
      proc("jav", {"/home/speler/.zelk"}),              // name too short
      proc("python3", {"/home/speler/.zelk/x.py"}),     // not java
      proc("java", {"java", "/home/speler/.tavenmoor"}),  // other folder
  };
  EXPECT_EQ(game::count_matching_processes(list, "/home/speler/.zelk"), 3u);
  EXPECT_EQ(game::count_matching_processes({}, "/home/speler/.zelk"), 0u);
}

TEST(CountGameProcesses, SeesARunningProcessOfOurOwn) {
  testing_support::TempEnv env;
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
  testing_support::eventually([&] {
    seen = game::count_game_processes(env.root() / "SPEL MAP");
    return seen != 0;
  });
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(game::count_game_processes(env.root() / "Andere Map"), 0u);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
