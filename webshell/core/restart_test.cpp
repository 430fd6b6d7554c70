#include "webshell/core/restart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/temp_env.h"

namespace webshell {
namespace {

namespace fs = std::filesystem;

// How many of this process's descriptors lead to `file`, besides standard
// input, output and error.
int descriptors_to(const fs::path& file) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    if (std::stoi(entry.path().filename().string()) < 3) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == file) ++n;
  }
  return n;
}

// What the run before the exec leaves open: a file and a socket, opened as
// a library may open them, without close-on-exec.
void open_without_close_on_exec(const fs::path& file) {
  (void)::open(file.c_str(), O_RDONLY);
  (void)::socket(AF_INET, SOCK_STREAM, 0);
}

int sockets_open() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// Runs only inside the process that the restart test starts: it writes its
// arguments, and what reached it of the earlier run's descriptors, where the
// test can read it.
TEST(Restart, ChildWritesMarker) {
  const char* marker = std::getenv("TM_RESTART_MARKER");
  if (!marker) GTEST_SKIP() << "only inside the restarted process";
  const int left = descriptors_to(std::getenv("TM_RESTART_LEAK")) + sockets_open();
  std::ofstream(marker) << "restarted " << ::testing::internal::GetArgvs().size() << " " << left;
}

TEST(Restart, ReplacesTheProcessWithTheSameExecutableAndNoneOfItsDescriptors) {
  testkit::TempEnv env;
  auto marker = env.root() / "marker";
  const fs::path leak = env.root() / "left-open";
  testkit::write_text(leak, "");
  env.set("TM_RESTART_MARKER", marker.string());
  env.set("TM_RESTART_LEAK", leak.string());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open_without_close_on_exec(leak);
    std::string error =
        exec_self({"tavenmoor-launcher", "--gtest_filter=Restart.ChildWritesMarker", "--x"});
    _exit(77);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 77);
  EXPECT_EQ(testkit::read_text(marker), "restarted 3 0");
}

// The count a restart after a fault carries: restarts in a row count up
// while they come within the span, and one too many is refused. A value
// this program never passes on counts as none, whatever its numbers.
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
      {"0 1000", 1010, false, 1, "1 1010"},
      {"4 1000", 1010, false, 1, "1 1010"},
      {"2147483647 1000", 1010, false, 1, "1 1010"},
      {"99999999999999999999 1000", 1010, false, 1, "1 1010"},
      {"1 -5", 10, false, 1, "1 10"},
      {"1 -9223372036854775808", 10, false, 1, "1 10"},
      {"1 99999999999999999999", 10, false, 1, "1 10"},
      {"1 1000 7", 1010, false, 1, "1 1010"},
      {"1 1000x", 1010, false, 1, "1 1010"},
      {" 1 1000", 1010, false, 1, "1 1010"},
      {"+1 1000", 1010, false, 1, "1 1010"},
      {"1", 1010, false, 1, "1 1010"},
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

// Runs only inside the processes that the next tests start: each writes the
// count it took, whether the environment still holds it (a program it
// starts would inherit it then), its arguments, and what reached it of the
// earlier run's descriptors.
TEST(FaultRestart, ChildWritesItsCount) {
  const char* marker = std::getenv("TM_RESTART_MARKER");
  if (!marker) GTEST_SKIP() << "only inside the restart";
  const auto& taken = taken_restart_count();
  const int left = descriptors_to(std::getenv("TM_RESTART_LEAK")) + sockets_open();
  std::ofstream(marker) << taken.value_or("none") << ", "
                        << (std::getenv("TAVENMOOR_RESTARTS") ? "left" : "taken") << ", "
                        << ::testing::internal::GetArgvs().size() << " arguments, " << left;
}

// Replaces a forked child with the restart `make` builds; gives what that
// run wrote.
template <class Make>
std::string run_restart(Make make) {
  testkit::TempEnv env;
  auto marker = env.root() / "marker";
  const fs::path leak = env.root() / "left-open";
  testkit::write_text(leak, "");
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    open_without_close_on_exec(leak);
    FaultRestart restart =
        make(std::vector<std::string>{"TM_RESTART_MARKER=" + marker.string(),
                                      "TM_RESTART_LEAK=" + leak.string()},
             std::vector<std::string>{"tavenmoor-launcher",
                                      "--gtest_filter=FaultRestart.ChildWritesItsCount"});
    restart.exec();
    _exit(77);  // only reached when exec failed
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 77);
  return testkit::read_text(marker);
}

TEST(FaultRestart, StartsTheSameExecutableWithItsArgumentsAndTheCountAlone) {
  EXPECT_EQ(run_restart([](std::vector<std::string> env, std::vector<std::string> args) {
              return FaultRestart(std::move(args), std::move(env), std::chrono::seconds(7));
            }),
            "1 7, taken, 2 arguments, 0");
}

// With no restart left, the run that tells the player takes the process's
// place, with no count to carry on.
TEST(FaultRestart, GivesUpWithTheRunThatTellsThePlayer) {
  EXPECT_EQ(run_restart([](std::vector<std::string> env, std::vector<std::string> args) {
              env.push_back("TAVENMOOR_RESTARTS=3 5");
              args.push_back("--give-up");
              return FaultRestart({"tavenmoor-launcher", "--other"}, std::move(env),
                                  std::chrono::seconds(7), std::move(args));
            }),
            "none, taken, 3 arguments, 0");
}

}  // namespace
}  // namespace webshell
