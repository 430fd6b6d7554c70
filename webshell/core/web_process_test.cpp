#include "webshell/core/web_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "testing/eventually.h"

namespace webshell {
namespace {

constexpr const char* kName = "tm-test-webproc";

// Children of this test under a short name, as WebKit's web processes are
// ours; each ends when the test is over.
struct NamedChildren {
  std::vector<pid_t> pids;
  pid_t start(const char* name) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_NAME, name);
      for (;;) ::pause();
    }
    pids.push_back(pid);
    return pid;
  }
  // Ended and collected only once `pid` has its new name, so a test never
  // looks at a child still under the test's own.
  void wait_named(pid_t pid, const char* name) {
    ASSERT_TRUE(testkit::eventually([&] {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
      FILE* f = std::fopen(path, "r");
      if (!f) return false;
      char comm[32] = {};
      const bool read = std::fgets(comm, sizeof comm, f) != nullptr;
      std::fclose(f);
      return read && std::string(comm) == std::string(name) + "\n";
    }));
  }
  ~NamedChildren() {
    for (pid_t pid : pids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A stopped process is killed through the handle, and then counts as ended
// while it waits to be collected.
TEST(ChildProcess, TheOneChildOfThatNameIsHeldAndKilled) {
  NamedChildren children;
  const pid_t other = children.start("tm-test-other");
  const pid_t pid = children.start(kName);
  children.wait_named(other, "tm-test-other");
  children.wait_named(pid, kName);
  ::kill(pid, SIGSTOP);

  auto found = ChildProcess::sole_child(kName);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid(), pid);
  EXPECT_FALSE(found->ended());
  EXPECT_TRUE(found->kill());
  EXPECT_TRUE(testkit::eventually([&] { return found->ended(); }));
  EXPECT_FALSE(found->kill());
  // Ended and not yet collected: no longer one to hold.
  EXPECT_FALSE(ChildProcess::sole_child(kName));
}

// Which of several serves which page cannot be told: none is taken.
TEST(ChildProcess, NoneOrSeveralOfThatNameGiveNone) {
  NamedChildren children;
  EXPECT_FALSE(ChildProcess::sole_child(kName));
  const pid_t a = children.start(kName);
  const pid_t b = children.start(kName);
  children.wait_named(a, kName);
  children.wait_named(b, kName);
  EXPECT_FALSE(ChildProcess::sole_child(kName));
}

}  // namespace
}  // namespace webshell
