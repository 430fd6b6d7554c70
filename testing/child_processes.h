#pragma once

// Child processes as /proc shows them: children of the test process that
// ended and were never collected (code that starts programs must leave none
// behind), the living children of a program under test by name, and whether
// the web processes this process started have ended.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

struct ProcessEntry {
  pid_t pid = 0;
  std::string name;  // as the kernel keeps it: at most 15 characters
  char state = 0;    // 'Z' for one that ended and was not collected
  pid_t parent = 0;
};

inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // "<pid> (<name>) <state> <parent> ..."; the name may hold spaces.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry e;
    e.pid = static_cast<pid_t>(std::atoi(stat.c_str()));
    e.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    if (fields >> e.state >> e.parent) out.push_back(std::move(e));
  }
  return out;
}

inline int unreaped_children() {
  int zombies = 0;
  const pid_t me = ::getpid();
  for (const auto& p : process_table()) zombies += p.state == 'Z' && p.parent == me ? 1 : 0;
  return zombies;
}

// The living children of `parent` whose name `matches`.
template <class Match>
std::vector<pid_t> living_children(pid_t parent, Match matches) {
  std::vector<pid_t> out;
  for (const auto& p : process_table()) {
    if (p.parent == parent && p.state != 'Z' && matches(std::string_view(p.name)))
      out.push_back(p.pid);
  }
  return out;
}

// The living children of `parent` called `name`, e.g. the web processes
// ("WebKitWebProces") of a program that shows web pages.
inline std::vector<pid_t> child_processes(pid_t parent, std::string_view name) {
  return living_children(parent, [name](std::string_view n) { return n == name; });
}

// The living children of WebKit's (web and network processes) that `parent`
// started. They end a moment after the web context that started them is
// released, or after their parent, and until then may still write their caches
// under the home folder: a test that gives them a temporary home waits for
// them before removing it.
inline std::vector<pid_t> web_processes_of(pid_t parent) {
  return living_children(parent, [](std::string_view n) { return n.starts_with("WebKit"); });
}

// True once this process has no living web process of its own.
inline bool web_processes_ended() { return web_processes_of(::getpid()).empty(); }

// True once none of `pids` lives (one that ended and waits to be collected
// counts as ended).
inline bool processes_ended(const std::vector<pid_t>& pids) {
  for (const auto& p : process_table()) {
    for (pid_t pid : pids) {
      if (p.pid == pid && p.state != 'Z') return false;
    }
  }
  return true;
}

}  // namespace testkit
