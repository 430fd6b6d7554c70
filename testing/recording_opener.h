#pragma once

// An opener that records the addresses handed to the desktop instead of
// starting a browser or file manager. It replaces the opener in force for its
// lifetime. The test links platform_opener (every module that opens does).

#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "base/result/result.h"
#include "platform/opener/opener.h"

namespace testkit {

class RecordingOpener final : public platform::Opener {
 public:
  RecordingOpener() { platform::set_opener_for_test(this); }
  ~RecordingOpener() override { platform::set_opener_for_test(nullptr); }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  base::Result<void> open_uri(const std::string& uri) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(uri);
    if (fail) return base::fail(base::ErrorKind::other, std::string("geen browser"));
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Makes every later open fail with "geen browser".
  bool fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace testkit
