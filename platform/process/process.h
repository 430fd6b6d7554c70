#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/result/result.h"

// Starting, watching and ending other programs.
//
// Programs are always started from an argument list with posix_spawn, never
// through a shell, so no argument can change what runs. Standard input is
// /dev/null. Only descriptors 0, 1 and 2 reach the child; everything else the
// launcher has open is closed in it. Every child is reaped: a Child that is
// dropped before it was waited for is handed to a reaper thread, so no zombie
// is left behind.
//
// Errors are the system's report: "<words> (os error <errno>)" (base::os_error_text).
namespace platform {

// Where one of the child's output streams goes.
enum class Output {
  null,     // /dev/null
  inherit,  // the launcher's own stream
  file,     // ProcessOptions::output_file, see there
  capture,  // collected into RunResult (run_process only)
};

struct ProcessOptions {
  // The program. A name without "/" is looked up on PATH; anything else is
  // used as it is.
  std::filesystem::path program;
  // The arguments after the program name (argv[1] onwards), passed unchanged.
  std::vector<std::string> args;
  // Working folder of the child; the launcher's own when unset.
  std::optional<std::filesystem::path> working_dir;
  Output stdout_to = Output::null;
  Output stderr_to = Output::null;
  // For Output::file: created anew at every start, owner-only from its first
  // byte. A new file replaces a regular file of that name, so whoever held
  // the old one open never sees the new output; a link, FIFO, folder or
  // device at the name is never opened and counts as a file that cannot be
  // created. When both streams go to the file it is opened once and shared,
  // so their lines interleave as written.
  std::filesystem::path output_file;
  // When output_file cannot be created the start fails, unless this is set:
  // the streams meant for it then stay the launcher's own.
  bool inherit_without_output_file = false;
  // Variables set for the child on top of the launcher's environment (a
  // name given twice: the last value wins).
  std::vector<std::pair<std::string, std::string>> environment;
  // Starts the child in a session of its own (setsid): it does not get the
  // launcher's terminal signals and outlives it cleanly.
  bool new_session = false;
};

// How a child ended.
struct ExitStatus {
  int code = -1;   // exit code when it exited normally, else -1
  int signal = 0;  // the signal that ended it, else 0
  bool exited() const { return signal == 0 && code >= 0; }
  bool success() const { return exited() && code == 0; }
};

// A started child process. Move-only; see the namespace comment on reaping.
class Child {
 public:
  // Starts the program. Output::capture is refused here (use run_process).
  static base::Result<Child> start(const ProcessOptions& options);
  // Takes charge of a child this process already has (one it had before it
  // replaced its program with exec, say). Error (ECHILD) when `pid` is no
  // child of this process.
  static base::Result<Child> adopt(pid_t pid);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The exit status when the child has ended (reaping it), nullopt while it
  // runs, an error when the question itself fails.
  base::Result<std::optional<ExitStatus>> try_wait();
  // Waits until the child ends.
  base::Result<ExitStatus> wait();
  // Waits until the child ends or `limit` has passed: the exit status, or
  // nullopt while it still runs.
  base::Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit);
  // Sends a signal to the child (nothing once it has been reaped).
  void signal(int signal_number);
  // Gives up the handle; a reaper thread collects the child when it ends.
  void detach();

 private:
  friend struct ChildAccess;
  Child() = default;
  void release();

  pid_t pid_ = -1;
  bool reaped_ = false;
  bool own_group_ = false;
  base::UniqueFd out_fd_;  // read ends of capture pipes, empty when not captured
  base::UniqueFd err_fd_;
  std::optional<ExitStatus> status_;
};

struct RunResult {
  ExitStatus status;
  bool timed_out = false;  // the time limit passed; the child was killed
  std::string stdout_text;
  std::string stderr_text;
};

struct RunLimits {
  // Wall-clock limit for the whole run; none when unset. When it passes, the
  // child and everything it started is killed (SIGKILL) and reaped.
  std::optional<std::chrono::milliseconds> time_limit;
  // Captured bytes kept per stream; further output is read and dropped.
  std::size_t max_output = 8 * 1024 * 1024;
};

// Starts the program, collects the captured streams and waits until it ends
// or the time limit passes. Output still written by left-behind grandchildren
// after the child itself ended is not waited for.
base::Result<RunResult> run_process(const ProcessOptions& options, const RunLimits& limits = {});

// Starts the program in a session of its own and lets it run on; a reaper
// thread collects it when it ends. Returns its process id.
base::Result<pid_t> start_detached(ProcessOptions options);

// One running process of the current user, as /proc shows it.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string comm;                          // short name (/proc/<pid>/comm)
  std::optional<std::filesystem::path> exe;  // /proc/<pid>/exe, when readable
  std::vector<std::string> cmdline;          // arguments, argv[0] first
  // Ended, and not yet collected by its parent: it runs nothing any more.
  bool zombie = false;
};

// The processes whose real user is the current user. Processes that end
// while they are read are left out; fields that cannot be read stay empty.
std::vector<ProcessInfo> list_processes();
// The same, limited to the processes whose short name `keep_name` accepts;
// the others cost one small read each. An empty filter keeps all.
std::vector<ProcessInfo> list_processes(
    const std::function<bool(std::string_view comm)>& keep_name);

// The process `pid` of the current user as list_processes shows it; none
// when there is no such process.
std::optional<ProcessInfo> read_process(pid_t pid);

// What /proc/<pid>/stat says of a process: its state letter ("T" stopped,
// "Z" ended and not yet collected) and when it started (clock ticks after
// the boot), which tells it apart from a later process given the same id.
struct ProcessStat {
  char state = 0;
  std::uint64_t start_ticks = 0;
};
// None when there is no such process (of any user).
std::optional<ProcessStat> read_process_stat(pid_t pid);

// This boot of the machine (/proc/sys/kernel/random/boot_id): start times
// count from it. None when it cannot be read.
std::optional<std::string> boot_id();

// The process ids of this process's children, running or ended, as the
// kernel lists them now.
std::vector<pid_t> own_children();

// Whether a process's executable is `exe`. A program file that was replaced
// or deleted while it runs still matches its old path.
bool runs_executable(const ProcessInfo& process, const std::filesystem::path& exe);

// Force-ends (SIGKILL) every process of the current user whose executable is
// `exe` (compared after resolving links), and with `with_descendants` also
// the processes they started. The launcher itself is never ended. Returns how
// many processes were signalled.
std::size_t end_processes_by_exe(const std::filesystem::path& exe, bool with_descendants);

}  // namespace platform
