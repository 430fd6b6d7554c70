#include "webshell/core/web_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "platform/process/process.h"

namespace webshell {
namespace {

// A sandbox puts up to two processes of its own between us and the one it runs.
constexpr int kMostSteps = 3;
// What WebKit's sandbox runs its processes under (bubblewrap).
constexpr std::string_view kSandboxName = "bwrap";

// Through syscall(): the C library's own wrappers lack C linkage in its
// headers here.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether a process whose parent is `parent` is the web engine's, started
// for us: our child, or further down through the engine's sandbox alone.
// Whatever runs below another program of ours (the game, and what the game
// starts) is that program's, whatever its name.
bool parent_is_ours(pid_t parent) {
  const pid_t self = ::getpid();
  for (int step = 0; step < kMostSteps && parent > 1; ++step) {
    if (parent == self) return true;
    auto info = platform::read_process(parent);
    if (!info || info->comm != kSandboxName) return false;
    parent = info->parent;
  }
  return false;
}

// The process `pid` named `name` below us, with its state, unless it ended.
std::optional<platform::ProcessStat> below_us_now(pid_t pid, std::string_view name) {
  auto info = platform::read_process(pid);
  if (!info || info->zombie || info->comm != name || !parent_is_ours(info->parent))
    return std::nullopt;
  return platform::read_process_stat(pid);
}

// Each process named `name` below us that `wanted` accepts, held through a
// descriptor. Asked again once the descriptor holds it: it may have ended in
// between and its id gone to another, which the start time tells.
template <class Held, class Wanted>
std::vector<Held> held_below_us(std::string_view name, Wanted wanted,
                                Held (*make)(pid_t, base::UniqueFd)) {
  std::vector<Held> out;
  for (const auto& info :
       platform::list_processes([name](std::string_view comm) { return comm == name; })) {
    const auto before = below_us_now(info.pid, name);
    if (!before || !wanted(*before)) continue;
    base::UniqueFd fd(open_process_fd(info.pid));
    if (!fd.valid()) continue;
    const auto after = below_us_now(info.pid, name);
    if (!after || after->start_ticks != before->start_ticks || !wanted(*after)) continue;
    out.push_back(make(info.pid, std::move(fd)));
  }
  return out;
}

// Sends `signal` through the descriptor unless the process has ended.
bool signal_held(const base::UniqueFd& fd, int signal) {
  pollfd p{fd.get(), POLLIN, 0};
  const bool ended = ::poll(&p, 1, 0) > 0;
  return !ended && ::syscall(SYS_pidfd_send_signal, fd.get(), signal, nullptr, 0) == 0;
}

}  // namespace

std::vector<StoppedWebProcess> StoppedWebProcess::below_us(std::string_view name) {
  return held_below_us<StoppedWebProcess>(
      name, [](const platform::ProcessStat& s) { return s.state == 'T'; },
      +[](pid_t pid, base::UniqueFd fd) { return StoppedWebProcess(pid, std::move(fd)); });
}

bool StoppedWebProcess::resume() const { return signal_held(fd_, SIGCONT); }

std::vector<LeftoverWebProcess> LeftoverWebProcess::below_us(std::string_view name) {
  return held_below_us<LeftoverWebProcess>(
      name, [](const platform::ProcessStat&) { return true; },
      +[](pid_t pid, base::UniqueFd fd) { return LeftoverWebProcess(pid, std::move(fd)); });
}

bool LeftoverWebProcess::end() const { return signal_held(fd_, SIGKILL); }

}  // namespace webshell
