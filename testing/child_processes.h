#pragma once

// Children of the test process that ended and were never collected: code
// that starts programs must leave none behind.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testkit {

inline int unreaped_children() {
  int zombies = 0;
  const pid_t me = ::getpid();
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // "<pid> (<name>) <state> <parent> ..."; the name may hold spaces.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (fields >> state >> parent && state == 'Z' && parent == me) ++zombies;
  }
  return zombies;
}

}  // namespace testkit
