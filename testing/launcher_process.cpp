/*
 * Starts a program with posix_spawn and follows it until it is reaped. The exit code is stored
 * once, by the waitpid that collects the process; after that no signal is sent, since the pid may
 * belong to another process by then. Before a signal or a wait with a limit, the child's web
 * processes are added to a list, and ending or replacing the object waits until the listed ones
 * are gone. Conditions about the running program are checked again as its standard error file
 * changes.
 */
#include "testing/launcher_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

extern char** environ;

namespace testkit {

LauncherProcess LauncherProcess::start(Options options) {
  LauncherProcess p;
  p.options_ = std::move(options);
  const Options& o = p.options_;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, o.stdin_file ? o.stdin_file->c_str() : "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   o.stdout_file ? o.stdout_file->c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, o.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Added after the three opens, because file actions run in order: relative file paths are still
  // resolved from the test's own folder. A relative program path is resolved from the new folder,
  // as the exec comes last.
  if (o.working_dir) posix_spawn_file_actions_addchdir_np(&actions, o.working_dir->c_str());
  std::vector<std::string> args = o.args;
  args.insert(args.begin(), o.program.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, so that vector must not change between here
  // and the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&p.pid_, o.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and need not set errno. With the pid at -1 and a
  // code present, wait() returns at once and nothing is signalled.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << o.program << ": " << std::strerror(rc);
    p.pid_ = -1;
    p.code_ = -1;
  }
  return p;
}

// Inside this class `eventually` names the member below: the waits of its
// own (for the process and its web processes to end) are testkit's.
bool LauncherProcess::eventually(const std::function<bool()>& condition,
                                 std::chrono::milliseconds limit) const {
  return eventually_on_change(options_.stderr_file, condition, limit);
}

Wait LauncherProcess::waits() const {
  // The lambda holds its own copy of the path, so it stays usable after this object is moved or
  // destroyed.
  return [trace = options_.stderr_file](const std::function<bool()>& condition,
                                        std::chrono::milliseconds limit) {
    return eventually_on_change(trace, condition, limit);
  };
}

LauncherProcess::LauncherProcess(LauncherProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      web_processes_(std::exchange(other.web_processes_, {})),
      code_(std::exchange(other.code_, std::nullopt)),
      options_(std::move(other.options_)) {}

LauncherProcess& LauncherProcess::operator=(LauncherProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far must be ended and reaped before its pid is overwritten, or nobody
    // could collect it.
    end();
    pid_ = std::exchange(other.pid_, -1);
    web_processes_ = std::exchange(other.web_processes_, {});
    code_ = std::exchange(other.code_, std::nullopt);
    options_ = std::move(other.options_);
  }
  return *this;
}

LauncherProcess::~LauncherProcess() { end(); }

void LauncherProcess::end() {
  if (pid_ > 0 && !code_) {
    // Must come before the SIGTERM, while the web processes can still be found through their
    // parent. The waitpid below then blocks until the program has exited.
    note_web_processes();
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (!web_processes_.empty()) {
    EXPECT_TRUE(testkit::eventually([&] { return processes_ended(web_processes_); }))
        << "the web processes of " << options_.program << " outlived it";
    web_processes_.clear();
  }
}

void LauncherProcess::note_web_processes() {
  for (pid_t pid : web_processes_of(pid_)) {
    if (std::find(web_processes_.begin(), web_processes_.end(), pid) == web_processes_.end())
      web_processes_.push_back(pid);
  }
}

std::optional<int> LauncherProcess::wait(std::chrono::milliseconds limit) {
  // A process can be reaped only once, so a known code is returned without asking waitpid again.
  if (code_ || pid_ <= 0) return code_;
  // Not at every quick look (`running()`): a look over /proc costs more than one.
  if (limit.count() > 0) note_web_processes();
  testkit::eventually(
      [&] {
        int status = 0;
        // WNOHANG gives 0 while the process runs and -1 on an error; both count as not ended yet.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // For example, exit(3) gives 3, and an end by SIGTERM (15) gives 128 + 15 = 143.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return code_;
}

void LauncherProcess::signal(int signal_number) {
  if (pid_ > 0 && !code_) {
    note_web_processes();
    ::kill(pid_, signal_number);
  }
}

std::string LauncherProcess::stderr_text() const { return read_text(options_.stderr_file); }

std::string LauncherProcess::stdout_text() const {
  return options_.stdout_file ? read_text(*options_.stdout_file) : std::string();
}

}  // namespace testkit
