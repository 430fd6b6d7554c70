#include "webshell/core/restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testing/temp_env.h"

namespace webshell {
namespace {

// Runs only inside the process that the restart test starts: it writes its
// arguments where the test can read them.
TEST(Restart, ChildWritesMarker) {
  const char* marker = std::getenv("TM_RESTART_MARKER");
  if (!marker) GTEST_SKIP() << "only inside the restarted process";
  std::ofstream(marker) << "restarted " << ::testing::internal::GetArgvs().size();
}

TEST(Restart, ReplacesTheProcessWithTheSameExecutable) {
  testkit::TempEnv env;
  auto marker = env.root() / "marker";
  env.set("TM_RESTART_MARKER", marker.string());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error =
        exec_self({"tavenmoor-launcher", "--gtest_filter=Restart.ChildWritesMarker", "--x"});
    _exit(77);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 77);
  EXPECT_EQ(testkit::read_text(marker), "restarted 3");
}

}  // namespace
}  // namespace webshell
