#pragma once

// The web process behind our pages, as far as this process can tell it.
// WebKit names no process ids, but every web process it starts is a child of
// ours under one short name; when exactly one such child lives, it is the
// one. It is held through a process descriptor, so a signal never reaches a
// later process that got the same id.

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "base/files/unique_fd.h"

namespace webshell {

// The short name the kernel keeps for WebKit's web processes (15 characters).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

class ChildProcess {
 public:
  // The one living child of this process named `name`; none when there is
  // none, or several (which of them serves which page cannot be told).
  static std::optional<ChildProcess> sole_child(std::string_view name);

  pid_t pid() const { return pid_; }
  // Whether it has ended (also while it waits to be collected).
  bool ended() const;
  // Ends it with SIGKILL; false when it had ended already.
  bool kill() const;

 private:
  ChildProcess(pid_t pid, base::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

  pid_t pid_;
  base::UniqueFd fd_;
};

}  // namespace webshell
