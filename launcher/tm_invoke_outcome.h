#pragma once

// One run of tm-invoke in a test, to its end: what it answered and said.

#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/launcher_process.h"

namespace tm_invoke_test {

struct Outcome {
  int code = -1;                   // the exit status; -1 when it did not end in time
  std::vector<std::string> lines;  // standard output
  std::string err;
  std::string first() const { return lines.empty() ? "" : lines.front(); }
  // A failure's line is "<text> [<kind> <service>/<area> <reason>]": its text,
  // and its kind ("" when the line is no failure's).
  std::string refusal() const { return split().first; }
  std::string kind() const {
    const std::string tags = split().second;
    return tags.substr(0, tags.find(' '));
  }

 private:
  std::pair<std::string, std::string> split() const {
    const std::string line = first();
    const auto open = line.rfind(" [");
    if (open == std::string::npos || !line.ends_with(']')) return {line, ""};
    return {line.substr(0, open), line.substr(open + 2, line.size() - open - 3)};
  }
};

// Starts the program of `options` (its standard output must go to a file) and
// waits up to a minute for its end.
inline Outcome run_to_end(testkit::LauncherProcess::Options options) {
  auto p = testkit::LauncherProcess::start(std::move(options));
  Outcome run;
  run.code = p.wait(std::chrono::seconds(60)).value_or(-1);
  std::istringstream out(p.stdout_text());
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  run.err = p.stderr_text();
  return run;
}

}  // namespace tm_invoke_test
