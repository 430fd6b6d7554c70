#pragma once

#include <chrono>
#include <cstdint>

#include "base/async/runtime.h"

namespace testkit {

// A test's one clock: it only moves when the test says so. The work under
// test reads it (base::Clock), and a runtime given it (RuntimeOptions::clock)
// runs its timers on it, so one move brings every time the test watches
// along at once.
class FakeClock final : public async::ManualClock {
 public:
  explicit FakeClock(int64_t unix_millis = 1'700'000'000'000) : ManualClock(unix_millis) {}
  // Moves both times forward.
  void advance_ms(int64_t ms) { advance(std::chrono::milliseconds(ms)); }
};

}  // namespace testkit
