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

// The count a restart after a fault carries: restarts in a row count up
// while they come within the span, and one too many is refused.
TEST(FaultRestart, CountsRestartsInARowWithinTheSpan) {
  using std::chrono::seconds;
  struct Case {
    const char* carried;  // the variable's value, or none
    long long now;
    bool restarted;
    int next;
    const char* passed_on;
  };
  const Case cases[] = {
      {nullptr, 1000, false, 1, "1 1000"},
      {"1 1000", 1010, true, 2, "2 1000"},
      {"2 1000", 1120, true, 3, "3 1000"},
      {"3 1000", 1100, true, 0, "4 1000"},
      // Further apart than the span: a new row.
      {"3 1000", 1121, true, 1, "1 1121"},
      // Not ours: as if none.
      {"x", 1000, false, 1, "1 1000"},
      {"2 5000", 1000, false, 1, "1 1000"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env{"HOME=/h", "A=b"};
    if (c.carried) env.insert(env.begin() + 1, std::string("TAVENMOOR_RESTARTS=") + c.carried);
    FaultRestart restart({"prog", "--x"}, env, seconds(c.now));
    SCOPED_TRACE(c.carried ? c.carried : "(none)");
    EXPECT_EQ(restart.restarted(), c.restarted);
    EXPECT_EQ(restart.next(), c.next);
    EXPECT_EQ(restart.environment(),
              (std::vector<std::string>{"HOME=/h", "A=b",
                                        std::string("TAVENMOOR_RESTARTS=") + c.passed_on}));
  }
  FaultRestart refused({"prog"}, {"TAVENMOOR_RESTARTS=3 10"}, seconds(20));
  EXPECT_EQ(refused.exec(), "al 3 keer op rij herstart");
}

// Runs only inside the process that the next test starts: it writes the
// count it was given where the test can read it.
TEST(FaultRestart, ChildWritesItsCount) {
  const char* marker = std::getenv("TM_RESTART_MARKER");
  if (!marker || !std::getenv("TAVENMOOR_RESTARTS")) GTEST_SKIP() << "only inside the restart";
  std::ofstream(marker) << std::getenv("TAVENMOOR_RESTARTS") << " "
                        << ::testing::internal::GetArgvs().size();
}

TEST(FaultRestart, StartsTheSameExecutableWithItsArgumentsAndTheCount) {
  testkit::TempEnv env;
  auto marker = env.root() / "marker";
  env.set("TM_RESTART_MARKER", marker.string());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultRestart restart({"tavenmoor-launcher", "--gtest_filter=FaultRestart.ChildWritesItsCount"},
                         {"TM_RESTART_MARKER=" + marker.string()}, std::chrono::seconds(7));
    restart.exec();
    _exit(77);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 77);
  EXPECT_EQ(testkit::read_text(marker), "1 7 2");
}

}  // namespace
}  // namespace webshell
