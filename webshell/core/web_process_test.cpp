#include "webshell/core/web_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/eventually.h"

namespace webshell {
namespace {

constexpr const char* kName = "tm-test-webproc";

std::string proc_field(pid_t pid, const char* file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", pid, file);
  FILE* f = std::fopen(path, "r");
  if (!f) return "";
  char text[512] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  return std::string(text, n);
}

char state(pid_t pid) {
  const std::string stat = proc_field(pid, "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Processes under a short name, as WebKit's web processes are ours: each a
// child of this test, or (as WebKit's sandbox starts them) the child of a
// child named "bwrap"; or, as a game of ours may start one, the child of a
// child of another name.
// Every one ends when the test is over.
struct NamedProcesses {
  std::vector<pid_t> pids;
  // A child named `name`; with `under`, the child of a child of that name.
  pid_t start(const char* name, const char* under = nullptr) {
    int ids[2];
    EXPECT_EQ(::pipe(ids), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      pid_t named = ::getpid();
      if (under) {
        ::prctl(PR_SET_NAME, under);
        named = ::fork();
        if (named == 0) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      }
      if (named == 0 || !under) ::prctl(PR_SET_NAME, name);
      if (named != 0) {
        (void)!::write(ids[1], &named, sizeof named);
      }
      for (;;) ::pause();
    }
    pids.push_back(pid);
    pid_t named = 0;
    EXPECT_EQ(::read(ids[0], &named, sizeof named), static_cast<ssize_t>(sizeof named));
    ::close(ids[0]);
    ::close(ids[1]);
    // Only once it has its name: a test never looks at one still under the test's own.
    EXPECT_TRUE(
        testkit::eventually([&] { return proc_field(named, "comm") == std::string(name) + "\n"; }));
    return named;
  }
  ~NamedProcesses() {
    for (pid_t pid : pids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::vector<pid_t> found(std::string_view name) {
  std::vector<pid_t> out;
  for (const auto& p : StoppedWebProcess::below_us(name)) out.push_back(p.pid());
  std::ranges::sort(out);
  return out;
}

// Only the stopped ones of that name below this process are found, the
// child of a child too; resumed, each runs on, and a second resume of one
// that has ended since does nothing.
TEST(StoppedWebProcess, TheStoppedOnesOfThatNameBelowUsAreFoundAndRunOn) {
  NamedProcesses processes;
  const pid_t running = processes.start(kName);
  const pid_t stopped = processes.start(kName);
  const pid_t sandboxed = processes.start(kName, "bwrap");
  const pid_t other = processes.start("tm-test-other");
  // The game's own, which is never the engine's however it is named.
  const pid_t games = processes.start(kName, "java");
  for (pid_t pid : {stopped, sandboxed, other, games}) ::kill(pid, SIGSTOP);
  ASSERT_TRUE(testkit::eventually([&] {
    return state(stopped) == 'T' && state(sandboxed) == 'T' && state(other) == 'T' &&
           state(games) == 'T';
  }));

  EXPECT_EQ(found("tm-test-nobody"), std::vector<pid_t>{});
  std::vector<pid_t> wanted{stopped, sandboxed};
  std::ranges::sort(wanted);
  ASSERT_EQ(found(kName), wanted);
  auto held = StoppedWebProcess::below_us(kName);
  for (const auto& p : held) EXPECT_TRUE(p.resume());
  EXPECT_TRUE(
      testkit::eventually([&] { return state(stopped) == 'S' && state(sandboxed) == 'S'; }));
  EXPECT_EQ(state(running), 'S');
  EXPECT_EQ(state(other), 'T');
  EXPECT_EQ(state(games), 'T');
  EXPECT_EQ(found(kName), std::vector<pid_t>{});
  ::kill(games, SIGCONT);

  ::kill(stopped, SIGKILL);
  ASSERT_TRUE(testkit::eventually([&] { return state(stopped) == 'Z'; }));
  for (const auto& p : held) EXPECT_EQ(p.resume(), p.pid() != stopped);
  ::kill(other, SIGCONT);
}

// Every one of that name the engine started for us, running, stopped or in
// its sandbox, is a leftover; ended, each is gone, and one that had already
// ended is not signalled again. One that a game of ours started is the
// game's and lives on.
TEST(LeftoverWebProcess, EveryOneOfThatNameBelowUsIsFoundAndEnded) {
  NamedProcesses processes;
  const pid_t running = processes.start(kName);
  const pid_t stopped = processes.start(kName);
  const pid_t sandboxed = processes.start(kName, "bwrap");
  const pid_t other = processes.start("tm-test-other");
  const pid_t games = processes.start(kName, "java");
  ::kill(stopped, SIGSTOP);
  ASSERT_TRUE(testkit::eventually([&] { return state(stopped) == 'T'; }));

  auto held = LeftoverWebProcess::below_us(kName);
  std::vector<pid_t> pids;
  for (const auto& p : held) pids.push_back(p.pid());
  std::ranges::sort(pids);
  std::vector<pid_t> wanted{running, stopped, sandboxed};
  std::ranges::sort(wanted);
  ASSERT_EQ(pids, wanted);
  ::kill(running, SIGKILL);
  ASSERT_TRUE(testkit::eventually([&] { return state(running) == 'Z'; }));
  for (const auto& p : held) EXPECT_EQ(p.end(), p.pid() != running) << p.pid();
  EXPECT_TRUE(testkit::eventually(
      [&] { return state(stopped) == 'Z' && (state(sandboxed) == 'Z' || state(sandboxed) == 0); }));
  EXPECT_EQ(state(other), 'S');
  EXPECT_EQ(state(games), 'S');
  EXPECT_TRUE(LeftoverWebProcess::below_us(kName).empty());
}

}  // namespace
}  // namespace webshell
