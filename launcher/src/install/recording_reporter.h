/*
 * Gathers progress reports as formatted strings behind one mutex, so reports may come from several
 * threads while a test reads or empties the list.
 */
#pragma once

// Test helper: remembers every progress report as "stage|label|done/total".

#include <mutex>
#include <string>
#include <vector>

#include "launcher/src/install/progress.h"

namespace install::test_support {

class RecordingReporter final : public ProgressReporter {
 public:
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::string(stage) + "|" + std::string(label) + "|" + std::to_string(done) +
                    "/" + std::to_string(total));
  }
  // Hands out a copy made under the lock, so a later report or clear() leaves the caller's list as
  // it was.
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

}  // namespace install::test_support
