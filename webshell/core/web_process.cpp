#include "webshell/core/web_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include "platform/process/process.h"

namespace webshell {
namespace {

// Through syscall(): the C library's own wrappers lack C linkage in its
// headers here.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool living_child_named(pid_t pid, std::string_view name) {
  auto info = platform::read_process(pid);
  return info && !info->zombie && info->parent == ::getpid() && info->comm == name;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::sole_child(std::string_view name) {
  std::optional<pid_t> found;
  for (pid_t pid : platform::own_children()) {
    if (!living_child_named(pid, name)) continue;
    if (found) return std::nullopt;
    found = pid;
  }
  if (!found) return std::nullopt;
  base::UniqueFd fd(open_process_fd(*found));
  if (!fd.valid()) return std::nullopt;
  // Asked again now that the descriptor holds the process: it may have
  // ended in between, and its id gone to another.
  if (!living_child_named(*found, name)) return std::nullopt;
  return ChildProcess(*found, std::move(fd));
}

bool ChildProcess::ended() const {
  pollfd p{fd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool ChildProcess::kill() const {
  return !ended() && ::syscall(SYS_pidfd_send_signal, fd_.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace webshell
