#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/eventually.h"

namespace testkit {

// Drives a program under test (the launcher executables, tm-invoke) as a
// child process: started from an argument list with the test's environment,
// its standard error kept in a file the test reads while it runs. A process
// still running when the object goes away gets SIGTERM and is reaped, so no
// test leaves one behind. Its web processes outlive it by a moment and may
// write into the test's temporary home until they end: the object waits for
// those it saw too.
class LauncherProcess {
 public:
  struct Options {
    std::filesystem::path program;
    // argv[1] onwards; argv[0] is the program path.
    std::vector<std::string> args;
    // Standard error goes here (created anew, 0600); required.
    std::filesystem::path stderr_file;
    // Standard output goes here when set, else to /dev/null.
    std::optional<std::filesystem::path> stdout_file;
    // Standard input comes from this file when set, else from /dev/null.
    std::optional<std::filesystem::path> stdin_file;
    // Working folder; the test's own when unset.
    std::optional<std::filesystem::path> working_dir;
  };

  // Starts the program; a failed start is a test failure (ADD_FAILURE) and
  // leaves a process that has already "ended" with -1.
  static LauncherProcess start(Options options);

  LauncherProcess(LauncherProcess&& other) noexcept;
  LauncherProcess& operator=(LauncherProcess&& other) noexcept;
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;
  ~LauncherProcess();

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal number for a signal), or nullopt while it
  // still runs after `limit`. Once it has ended, the same code every time.
  std::optional<int> wait(std::chrono::milliseconds limit);
  bool running() { return !wait(std::chrono::milliseconds(0)).has_value(); }
  void signal(int signal_number);
  // Waits for `condition`, checked again whenever the program has written to
  // its standard error (eventually_on_change): for a condition that reads
  // its page, with TM_WEBSHELL_TRACE set so that each change is written.
  bool eventually(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = kHangGuard) const;
  // The same, for a helper that takes how to wait.
  Wait waits() const;
  // What the program has written to standard error (and standard output) so far.
  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  LauncherProcess() = default;
  void end();
  // Notes the program's web processes while it runs: once it has ended they
  // are no longer its children.
  void note_web_processes();

  pid_t pid_ = -1;
  std::vector<pid_t> web_processes_;
  std::optional<int> code_;
  Options options_;
};

}  // namespace testkit
