// Runs the real launcher executable under the test display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/eventually.h"
#include "testing/launcher_process.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_support::eventually;
using testing_support::LauncherProcess;

LauncherProcess spawn(std::vector<std::string> args, const fs::path& err, const fs::path& cwd) {
  return LauncherProcess::start({.program = TM_LAUNCHER_EXE,
                                 .args = std::move(args),
                                 .stderr_file = err,
                                 .working_dir = cwd});
}

TEST(LauncherExe, ShowsMainAfterSplashAndHandsSecondStartOver) {
  testing_support::TempEnv env;
  env.set("TM_WEBSHELL_TRACE", "1");
  fs::path work = env.root() / "werkmap";
  fs::create_directories(work);

  LauncherProcess first = spawn({}, env.root() / "first.err", env.root());
  fs::path socket = env.runtime_dir() / "nl.tavenmoor.launcher.sock";
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 20s));

  // Both pages run and give their signals through the bridge.
  auto trace = [&] { return testing_support::read_text(env.root() / "first.err"); };
  ASSERT_TRUE(eventually(
      [&] {
        return trace().find(" main main_ready") != std::string::npos &&
               trace().find(" splash splash_done") != std::string::npos;
      },
      40s))
      << trace();
#ifdef TM_TEST_ARTIFACTS
  eventually([] { return testing_support::launcher_windows().main_viewable; }, 10s);
  fs::create_directories(TM_TEST_ARTIFACTS);
  std::string shot = std::string("import -window root '") + TM_TEST_ARTIFACTS +
                     "/launcher-main-window.png' 2>/dev/null";
  [[maybe_unused]] int rc = std::system(shot.c_str());
#endif

  LauncherProcess second = spawn({"--play", "met spatie"}, env.root() / "second.err", work);
  EXPECT_EQ(second.wait(15s), 0) << testing_support::read_text(env.root() / "second.err");
  EXPECT_TRUE(eventually(
      [&] {
        return trace().find("second-instance cwd=" + work.string() +
                            " " TM_LAUNCHER_EXE " --play met spatie") != std::string::npos;
      },
      5s))
      << trace();
  EXPECT_FALSE(first.wait(0ms));  // the first one runs on
}

}  // namespace
