#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/text/text.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Output;
using platform::ProcessOptions;
using testkit::read_text;
using testkit::TempEnv;

namespace {

ProcessOptions sh(const std::string& script, std::vector<std::string> more = {}) {
  ProcessOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script, "sh"};
  options.args.insert(options.args.end(), more.begin(), more.end());
  options.stdout_to = Output::capture;
  options.stderr_to = Output::capture;
  return options;
}

// The state letter of /proc/<pid>/stat; 0 when the process is gone.
char process_state(pid_t pid) {
  std::string text =
      base::read_file("/proc/" + std::to_string(pid) + "/stat", 1 << 20).value_or("");
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

// Waits until the process no longer runs: gone, or a zombie that someone
// other than us (init) has yet to collect. The processes waited for here
// would otherwise run far longer than the wait's hang guard.
bool ends(pid_t pid) {
  return testkit::eventually([&] {
    char state = process_state(pid);
    return state == 0 || state == 'Z';
  });
}

// Waits until /proc has no entry left for the process (it was reaped).
bool reaped(pid_t pid) {
  return testkit::eventually([&] { return process_state(pid) == 0; });
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  ProcessOptions options;
  options.program = "printf";  // looked up on PATH
  options.args = {"[%s]\n", "a b", "\"quoted\" 'single'", "$HOME", "*", "x;y|z", "`id`", ""};
  options.stdout_to = Output::capture;
  auto result = platform::run_process(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text,
            "[a b]\n[\"quoted\" 'single']\n[$HOME]\n[*]\n[x;y|z]\n[`id`]\n[]\n");
  EXPECT_TRUE(result->status.success());
  EXPECT_FALSE(result->timed_out);
}

TEST(Process, ExitStatusStreamsAndStartFailures) {
  struct Case {
    std::string script;
    int code;
    int signal;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "", ""},
      {"echo to-out; echo to-err >&2; exit 3", 3, 0, "to-out\n", "to-err\n"},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
      // Standard input is /dev/null: a read sees end of file at once.
      {"read line; echo \"read=$?\"", 0, 0, "read=1\n", ""},
  };
  for (const auto& c : cases) {
    auto result = platform::run_process(sh(c.script));
    ASSERT_TRUE(result) << c.script;
    EXPECT_EQ(result->status.code, c.code) << c.script;
    EXPECT_EQ(result->status.signal, c.signal) << c.script;
    EXPECT_EQ(result->stdout_text, c.out) << c.script;
    EXPECT_EQ(result->stderr_text, c.err) << c.script;
  }

  ProcessOptions missing;
  missing.program = "/nonexistent/program";
  auto failed = platform::run_process(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "bestand of map niet gevonden (os error 2)");

  missing.program = "tm-no-such-program-on-path";
  EXPECT_FALSE(platform::Child::start(missing));

  // Capturing needs run_process, which drains the pipes.
  EXPECT_FALSE(platform::Child::start(sh("exit 0")));
}

TEST(Process, LargeOutputIsDrainedAndCapped) {
  auto full = platform::run_process(sh("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->stdout_text.size(), 1000000u);
  EXPECT_EQ(full->stderr_text.size(), 300000u);

  platform::RunLimits limits;
  limits.max_output = 1000;
  auto capped = platform::run_process(sh("head -c 1000000 /dev/zero"), limits);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->stdout_text.size(), 1000u);
  EXPECT_TRUE(capped->status.success());
}

TEST(Process, TimeLimitKillsTheChildAndWhatItStarted) {
  TempEnv env;
  const fs::path pid_file = env.tmp_dir() / "grandchild.pid";
  platform::RunLimits limits;
  limits.time_limit = 1500ms;
  auto started = std::chrono::steady_clock::now();
  // The grandchild keeps the pipes open; neither it nor the pipes may hold
  // the run past its limit.
  auto result = platform::run_process(
      sh("sleep 600 & echo $! > \"$1\"; echo begun; wait", {pid_file.string()}), limits);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->status.signal, SIGKILL);
  EXPECT_EQ(result->stdout_text, "begun\n");
  EXPECT_LT(took, testkit::kHangGuard);  // not held until the grandchild's end
  EXPECT_GE(took, 1500ms);

  pid_t grandchild = std::stoi(read_text(pid_file));
  EXPECT_TRUE(ends(grandchild));

  // A child that ends in time is not marked.
  auto quick = platform::run_process(sh("exit 7"), limits);
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  EXPECT_EQ(quick->status.code, 7);
}

TEST(Process, OnlyStandardStreamsReachTheChild) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto result = platform::run_process(sh(
      "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi", {std::to_string(leaked)}));
  ::close(leaked);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_text, "closed\n");
}

TEST(Process, CaptureWorksWhenTheLauncherHasNoStandardStreams) {
  // A launcher started from a desktop may run with 0..2 closed; new pipes
  // then get those numbers and must not be clobbered in the child.
  int saved[3];
  for (int fd = 0; fd < 3; ++fd) saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  // As the version probe runs: output dropped, errors captured.
  ProcessOptions options = sh("echo out; echo err >&2");
  options.stdout_to = Output::null;
  auto result = platform::run_process(options);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "");
  EXPECT_EQ(result->stderr_text, "err\n");
}

TEST(Process, OutputFileAndWorkingFolder) {
  TempEnv env;
  const fs::path work = env.tmp_dir() / "work dir";
  fs::create_directories(work);
  const fs::path log = env.tmp_dir() / "start.log";
  testkit::write_text(log, "old content that must go\n");

  ProcessOptions options = sh("pwd; echo err >&2; echo out");
  options.working_dir = work;
  options.stdout_to = Output::file;
  options.stderr_to = Output::file;
  options.output_file = log;
  auto child = platform::Child::start(options);
  ASSERT_TRUE(child) << child.error();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(read_text(log), work.string() + "\nerr\nout\n");

  options.output_file = env.tmp_dir() / "missing" / "start.log";
  auto failed = platform::Child::start(options);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "bestand of map niet gevonden (os error 2)");
}

TEST(Process, OutputFileThatCannotBeMadeCanLeaveTheStreamsOurOwn) {
  TempEnv env;
  // Our own standard output goes to a file for the moment, so what the child
  // inherits can be read back.
  const fs::path own_out = env.tmp_dir() / "own-stdout";
  fs::create_directories(env.tmp_dir());
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(own_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  ::close(file);

  ProcessOptions options = sh("echo out");
  options.stdout_to = Output::file;
  options.stderr_to = Output::file;
  options.output_file = env.tmp_dir() / "missing" / "start.log";
  options.inherit_without_output_file = true;
  auto child = platform::Child::start(options);
  std::optional<platform::ExitStatus> status;
  if (child) {
    if (auto s = child->wait()) status = *s;
  }
  ::dup2(saved, 1);
  ::close(saved);

  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(read_text(own_out), "out\n");
  EXPECT_FALSE(fs::exists(options.output_file));
}

// Whatever lies at the output file's name is never opened: a new owner-only
// file replaces an old log (one who held the old one open sees none of the
// new output), and a link, a dangling link or a FIFO there is an error that
// touches nothing and never waits.
TEST(Process, OutputFileIsCreatedAnewAndNeverThroughAnotherEntry) {
  TempEnv env;
  const fs::path work = env.tmp_dir() / "spel";
  const fs::path outside = env.root() / "buiten";
  fs::create_directories(work);
  testkit::write_text(outside / "canary.txt", "van de speler\n");
  const fs::path log = work / "laatste-start.log";
  auto start = [&] {
    ProcessOptions options = sh("echo nieuw");
    options.stdout_to = Output::file;
    options.stderr_to = Output::file;
    options.output_file = log;
    return platform::Child::start(options);
  };

  {
    SCOPED_TRACE("an old log readable by others");
    testkit::write_text(log, "oud\n");
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
    const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto child = start();
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(read_text(log), "nieuw\n");
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    char old[16] = {};
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), 4);
    EXPECT_EQ(std::string(old), "oud\n");
    ::close(reader);
  }

  struct Row {
    const char* name;
    std::function<void()> arrange;
  };
  const Row rows[] = {
      {"link to a file outside", [&] { fs::create_symlink(outside / "canary.txt", log); }},
      {"dangling link", [&] { fs::create_symlink(outside / "nieuw.txt", log); }},
      {"link to a folder outside", [&] { fs::create_directory_symlink(outside, log); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(log);
    row.arrange();
    // Should the start wait on the FIFO, a reader comes after a while and
    // lets it go, so the test ends either way.
    std::atomic<bool> returned = false;
    std::atomic<bool> had_to_unblock = false;
    std::thread watchdog([&] {
      if (testkit::eventually([&] { return returned.load(); })) return;
      had_to_unblock = true;
      const int fd = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        (void)testkit::eventually([&] { return returned.load(); });
        ::close(fd);
      }
    });
    auto child = start();
    returned = true;
    watchdog.join();
    if (child) (void)child->wait();
    EXPECT_FALSE(had_to_unblock);
    EXPECT_FALSE(child);
    EXPECT_EQ(read_text(outside / "canary.txt"), "van de speler\n");
    EXPECT_FALSE(fs::exists(outside / "nieuw.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(log)));
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
  }
}

TEST(Process, WaitForEndsAtTheEndOrTheLimit) {
  ProcessOptions options = sh("read line; exit 3");
  options.stdout_to = Output::null;
  options.stderr_to = Output::null;
  // Standard input is /dev/null: "read" ends at once. A sleeper runs on.
  auto quick = platform::Child::start(options);
  ASSERT_TRUE(quick) << quick.error();
  auto ended = quick->wait_for(60s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->code, 3);

  options.args = {"-c", "sleep 60"};
  auto slow = platform::Child::start(options);
  ASSERT_TRUE(slow) << slow.error();
  auto running = slow->wait_for(50ms);
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  slow->signal(SIGKILL);
  auto killed = slow->wait_for(60s);
  ASSERT_TRUE(killed && *killed);
  EXPECT_EQ((*killed)->signal, SIGKILL);
}

TEST(Process, EnvironmentSettingsAddToAndReplaceTheLaunchersOwn) {
  TempEnv env;
  env.set("TM_PROCESS_KEEP", "kept");
  env.set("TM_PROCESS_CHANGE", "old");
  env.set("TM_PROCESS_ADD", std::nullopt);
  ProcessOptions options =
      sh("printf '%s|%s|%s\n' \"$TM_PROCESS_KEEP\" \"$TM_PROCESS_CHANGE\" \"$TM_PROCESS_ADD\"; "
         "env | grep -c '^TM_PROCESS_CHANGE='");
  options.environment = {
      {"TM_PROCESS_CHANGE", "first"}, {"TM_PROCESS_ADD", "a=b c"}, {"TM_PROCESS_CHANGE", "new"}};
  auto result = platform::run_process(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "kept|new|a=b c\n1\n");
  // The launcher's own environment is untouched.
  EXPECT_STREQ(std::getenv("TM_PROCESS_CHANGE"), "old");
  EXPECT_EQ(std::getenv("TM_PROCESS_ADD"), nullptr);
}

TEST(Process, ChildrenAreAlwaysReaped) {
  // try_wait watches without blocking; wait then collects the end.
  ProcessOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"0.2"};
  auto child = platform::Child::start(sleeper);
  ASSERT_TRUE(child);
  auto now = child->try_wait();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->has_value());
  auto end = child->wait();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->success());

  // A handle dropped while its child runs leaves no zombie behind.
  pid_t dropped_pid;
  {
    ProcessOptions quick;
    quick.program = "true";
    auto dropped = platform::Child::start(quick);
    ASSERT_TRUE(dropped);
    dropped_pid = dropped->pid();
  }
  EXPECT_TRUE(reaped(dropped_pid));
}

TEST(Process, DetachedStartRunsInItsOwnSessionAndIsReaped) {
  ProcessOptions options;
  options.program = "sleep";
  options.args = {"600"};
  auto pid = platform::start_detached(options);
  ASSERT_TRUE(pid) << pid.error();

  std::string stat =
      base::read_file("/proc/" + std::to_string(*pid) + "/stat", 1 << 20).value_or("");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(session, std::to_string(*pid));
  EXPECT_NE(::getsid(0), *pid);

  ::kill(*pid, SIGTERM);
  EXPECT_TRUE(reaped(*pid));
}

// A child started before the program replaced itself is still this
// process's child: it is listed among its children and can be taken in
// charge again; an ended one is shown as such until it is collected.
// Another user's process or one of our own that is no child cannot be.
TEST(Process, ChildrenCanBeListedAndAdoptedAndTheEndedOnesAreMarked) {
  pid_t pid = 0;
  {
    ProcessOptions options;
    options.program = "sleep";
    options.args = {"30"};
    auto started = platform::Child::start(options);
    ASSERT_TRUE(started);
    pid = started->pid();
    // As the program that exec left behind sees it: nobody holds the child.
    auto adopted = platform::Child::adopt(pid);
    ASSERT_TRUE(adopted) << adopted.error();
    EXPECT_TRUE(std::ranges::count(platform::own_children(), pid));
    auto info = platform::read_process(pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->parent, ::getpid());
    EXPECT_FALSE(info->zombie);

    ::kill(pid, SIGKILL);
    EXPECT_TRUE(testkit::eventually([&] {
      auto ended = platform::read_process(pid);
      return ended && ended->zombie;
    }));
    auto status = adopted->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_FALSE(platform::read_process(pid));
  }
  EXPECT_FALSE(platform::Child::adopt(::getppid()));
  EXPECT_FALSE(platform::Child::adopt(1));
  EXPECT_FALSE(platform::Child::adopt(0));
}

TEST(Process, ListingShowsOwnProcessesWithNameExeAndArguments) {
  ProcessOptions options;
  options.program = "sleep";
  options.args = {"30", "0.5"};
  options.stderr_to = Output::null;
  auto child = platform::Child::start(options);
  ASSERT_TRUE(child);

  // The start returns once the exec has begun; the new program's arguments
  // appear a moment later, so wait until the listing shows them.
  std::vector<platform::ProcessInfo> processes;
  auto listed = [&] {
    processes = platform::list_processes();
    return std::any_of(processes.begin(), processes.end(),
                       [&](const auto& p) { return p.pid == child->pid() && !p.cmdline.empty(); });
  };
  ASSERT_TRUE(testkit::eventually(listed));
  auto it = std::find_if(processes.begin(), processes.end(),
                         [&](const auto& p) { return p.pid == child->pid(); });
  ASSERT_NE(it, processes.end());
  EXPECT_EQ(it->parent, ::getpid());
  EXPECT_EQ(it->comm, "sleep");
  ASSERT_TRUE(it->exe.has_value());
  EXPECT_EQ(*it->exe, fs::canonical("/proc/" + std::to_string(child->pid()) + "/exe"));
  EXPECT_EQ(it->cmdline, (std::vector<std::string>{"sleep", "30", "0.5"}));
  EXPECT_TRUE(std::any_of(processes.begin(), processes.end(),
                          [](const auto& p) { return p.pid == ::getpid(); }));
  child->signal(SIGKILL);
  ASSERT_TRUE(child->wait());
}

TEST(Process, EndingByExecutableHitsOnlyThatProgramAndOptionallyItsChildren) {
  TempEnv env;
  const fs::path app = env.tmp_dir() / "fake-launcher";
  const fs::path shell = env.tmp_dir() / "fake-shell";
  fs::copy_file(fs::canonical("/bin/sleep"), app);
  fs::copy_file(fs::canonical("/bin/sh"), shell);

  auto start = [](const fs::path& program, std::vector<std::string> args) {
    ProcessOptions options;
    options.program = program;
    options.args = std::move(args);
    auto child = platform::Child::start(options);
    EXPECT_TRUE(child);
    return std::move(*child);
  };
  auto first = start(app, {"30"});
  auto second = start(app, {"30"});
  auto bystander = start("sleep", {"30"});
  // Started through a link: still the same program.
  fs::create_symlink(app, env.tmp_dir() / "link-to-launcher");
  EXPECT_EQ(platform::end_processes_by_exe(env.tmp_dir() / "link-to-launcher", false), 2u);
  EXPECT_EQ(first.wait()->signal, SIGKILL);
  EXPECT_EQ(second.wait()->signal, SIGKILL);

  // A program file deleted while it runs still counts as that program.
  auto orphaned = start(app, {"30"});
  // Once it runs the program (not the spawning copy of us), delete the file.
  const fs::path exe_link = "/proc/" + std::to_string(orphaned.pid()) + "/exe";
  ASSERT_TRUE(testkit::eventually([&] {
    std::error_code ec;
    return fs::read_symlink(exe_link, ec) == fs::canonical(app);
  }));
  fs::remove(app);
  EXPECT_EQ(platform::end_processes_by_exe(app, false), 1u);
  EXPECT_EQ(orphaned.wait()->signal, SIGKILL);

  // With descendants, what the program started goes too.
  const fs::path pid_file = env.tmp_dir() / "child.pid";
  auto parent = start(shell, {"-c", "sleep 600 & echo $! > \"$1\"; wait", "sh", pid_file.string()});
  ASSERT_TRUE(testkit::eventually([&] { return read_text(pid_file).ends_with("\n"); }));
  pid_t grandchild = std::stoi(read_text(pid_file));
  EXPECT_EQ(platform::end_processes_by_exe(shell, true), 2u);
  EXPECT_EQ(parent.wait()->signal, SIGKILL);
  EXPECT_TRUE(ends(grandchild));

  auto still = bystander.try_wait();
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->has_value());
  bystander.signal(SIGKILL);
  ASSERT_TRUE(bystander.wait());
}
