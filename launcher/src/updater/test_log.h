#pragma once

// Test helper: the texts of the launcher log's lines, without their time stamps.

#include <string>
#include <vector>

#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace updater::test_support {

inline std::vector<std::string> launcher_log_texts() {
  std::vector<std::string> out;
  std::string text = testkit::read_text(paths::logs_dir() / "launcher.log");
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    out.push_back(line.substr(line.find("] ") + 2));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace updater::test_support
