#pragma once

#include <atomic>

#include "base/clock/clock.h"

namespace testkit {

// A clock that only moves when the test says so.
class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(int64_t unix_millis = 1'700'000'000'000) : millis_(unix_millis) {}
  int64_t unix_millis() const override { return millis_.load(); }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_.load()));
  }
  void advance_ms(int64_t ms) { millis_ += ms; }
  void set_unix_millis(int64_t ms) { millis_ = ms; }

 private:
  std::atomic<int64_t> millis_;
};

}  // namespace testkit
