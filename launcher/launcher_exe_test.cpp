// Runs the real launcher executable under the test display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Process {
  pid_t pid = -1;
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Exit code, or nullopt when it did not end within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

Process spawn(std::vector<std::string> args, const fs::path& err, const fs::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Process p;
  EXPECT_EQ(posix_spawn(&p.pid, TM_LAUNCHER_EXE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

TEST(LauncherExe, ShowsMainAfterSplashAndHandsSecondStartOver) {
  testing_support::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  fs::path work = env.root() / "werkmap";
  fs::create_directories(work);

  Process first = spawn({TM_LAUNCHER_EXE}, env.root() / "first.err", env.root());
  fs::path socket = env.runtime_dir() / "nl.tavenmoor.launcher.sock";
  ASSERT_TRUE(wait_for([&] { return fs::exists(socket); }, 20s));

  // Both pages run and give their signals through the bridge.
  auto trace = [&] { return testing_support::read_text(env.root() / "first.err"); };
  ASSERT_TRUE(wait_for(
      [&] {
        return trace().find(" main main_ready") != std::string::npos &&
               trace().find(" splash splash_done") != std::string::npos;
      },
      40s))
      << trace();
  std::this_thread::sleep_for(500ms);
#ifdef TM_TEST_ARTIFACTS
  fs::create_directories(TM_TEST_ARTIFACTS);
  std::string shot = std::string("import -window root '") + TM_TEST_ARTIFACTS +
                     "/launcher-main-window.png' 2>/dev/null";
  [[maybe_unused]] int rc = std::system(shot.c_str());
#endif

  Process second =
      spawn({TM_LAUNCHER_EXE, "--play", "met spatie"}, env.root() / "second.err", work);
  EXPECT_EQ(second.wait(15s), 0) << testing_support::read_text(env.root() / "second.err");
  EXPECT_TRUE(wait_for(
      [&] {
        return trace().find("second-instance cwd=" + work.string() +
                            " " TM_LAUNCHER_EXE " --play met spatie") != std::string::npos;
      },
      5s))
      << trace();
  EXPECT_FALSE(first.wait(0ms));  // the first one runs on
}

}  // namespace
