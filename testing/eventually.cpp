#include "testing/eventually.h"

#include <algorithm>
#include <thread>

namespace testkit {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks often at first (most conditions hold within a few milliseconds),
// then less often so a slow wait does not burn a core.
milliseconds next_pause(milliseconds pause) { return std::min(pause * 2, milliseconds(50)); }
}  // namespace

bool eventually(const std::function<bool()>& condition, milliseconds limit) {
  const auto end = Clock::now() + limit;
  milliseconds pause(1);
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    pause = next_pause(pause);
  }
  return true;
}

bool holds_throughout(const std::function<bool()>& condition, milliseconds duration) {
  const auto end = Clock::now() + duration;
  milliseconds pause(1);
  do {
    if (!condition()) return false;
    std::this_thread::sleep_for(pause);
    pause = next_pause(pause);
  } while (Clock::now() < end);
  return condition();
}

}  // namespace testkit
