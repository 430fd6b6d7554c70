#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace base {

// Time source that code which waits or stamps time takes as a parameter, so
// tests can drive it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in milliseconds since 1970-01-01 UTC.
  virtual int64_t unix_millis() const = 0;
  // Monotonic time for measuring intervals.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t unix_millis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now();
  }
};

inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// The system clock as a shared time source (it is never freed).
inline std::shared_ptr<const Clock> shared_system_clock() {
  return std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {});
}

}  // namespace base
