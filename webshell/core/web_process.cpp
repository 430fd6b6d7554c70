#include "webshell/core/web_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "base/files/files.h"
#include "platform/process/process.h"

namespace webshell {
namespace {

// A sandbox puts up to two processes of its own between us and the one it runs.
constexpr int kMostSteps = 3;

// Through syscall(): the C library's own wrappers lack C linkage in its
// headers here.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether a process whose parent is `parent` is below us: our child, or
// further down through a sandbox's own processes.
bool parent_is_ours(pid_t parent) {
  const pid_t self = ::getpid();
  for (int step = 0; step < kMostSteps && parent > 1; ++step) {
    if (parent == self) return true;
    auto info = platform::read_process(parent);
    if (!info) return false;
    parent = info->parent;
  }
  return false;
}

// The state letter of /proc/<pid>/stat ("T" for stopped), after the name,
// which may hold anything.
std::optional<char> state_of(pid_t pid) {
  auto stat = base::read_file("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return (*stat)[close + 2];
}

bool stopped_below_us(pid_t pid, std::string_view name) {
  auto info = platform::read_process(pid);
  return info && !info->zombie && info->comm == name && state_of(pid) == 'T' &&
         parent_is_ours(info->parent);
}

}  // namespace

std::vector<StoppedWebProcess> StoppedWebProcess::below_us(std::string_view name) {
  std::vector<StoppedWebProcess> out;
  for (const auto& info :
       platform::list_processes([name](std::string_view comm) { return comm == name; })) {
    if (!stopped_below_us(info.pid, name)) continue;
    base::UniqueFd fd(open_process_fd(info.pid));
    if (!fd.valid()) continue;
    // Asked again now that the descriptor holds the process: it may have
    // ended in between, and its id gone to another.
    if (!stopped_below_us(info.pid, name)) continue;
    out.push_back(StoppedWebProcess(info.pid, std::move(fd)));
  }
  return out;
}

bool StoppedWebProcess::resume() const {
  pollfd p{fd_.get(), POLLIN, 0};
  const bool ended = ::poll(&p, 1, 0) > 0;
  return !ended && ::syscall(SYS_pidfd_send_signal, fd_.get(), SIGCONT, nullptr, 0) == 0;
}

}  // namespace webshell
