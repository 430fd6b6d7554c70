#pragma once

// The web processes behind our pages, as far as this process can tell them.
//
// Only WebKit ends a web process: webkit_web_view_terminate_web_process on
// the view it serves, which kills it once WebKit knows its id. Nothing here
// can end one. A web process that dies before it has told WebKit its id
// (while WebKit is still starting it) makes WebKit abort the whole program,
// and that moment cannot be seen from outside.
//
// What is always safe is to let a stopped one run on: it then tells WebKit
// its id, and one that WebKit has given up on (its view has a new process)
// is let go by WebKit and ends by itself.
//
// Once WebKit is done (the program is ending, or has started anew in place
// and not yet made its own), a web process still below us is a leftover
// that only we can end: stopped or hung, it would outlive us.

#include <sys/types.h>

#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"

namespace webshell {

// The short name the kernel keeps for WebKit's web processes (15 characters).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

class StoppedWebProcess {
 public:
  // Every stopped process named `name` that the web engine started for this
  // one: a child, or below a child through WebKit's sandbox ("bwrap") alone;
  // never one below another program of ours (a game's own process of that
  // name is the game's).
  // Each is held through a process descriptor, so the signal of resume()
  // never reaches a later process that got the same id.
  static std::vector<StoppedWebProcess> below_us(std::string_view name);

  pid_t pid() const { return pid_; }
  // Lets it run on (SIGCONT); false when it had ended.
  bool resume() const;

 private:
  StoppedWebProcess(pid_t pid, base::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

  pid_t pid_;
  base::UniqueFd fd_;
};

class LeftoverWebProcess {
 public:
  // Every process named `name` that the web engine started for this one
  // (as StoppedWebProcess finds them), in any state but ended, held through
  // a process descriptor and proven ours by its line of parents and a start
  // time that did not change while it was taken.
  static std::vector<LeftoverWebProcess> below_us(std::string_view name);

  pid_t pid() const { return pid_; }
  // Ends it (SIGKILL, which a stopped process takes too); false when it had
  // ended.
  bool end() const;

 private:
  LeftoverWebProcess(pid_t pid, base::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

  pid_t pid_;
  base::UniqueFd fd_;
};

}  // namespace webshell
