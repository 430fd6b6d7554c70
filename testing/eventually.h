#pragma once

#include <chrono>
#include <functional>

namespace testkit {

// How long a test waits for something that is bound to happen before it
// calls it a hang. It is no measure of speed: a busy machine with two cores or
// a sanitizer build may need many seconds for what takes milliseconds here,
// and a passing test never waits for it. It stays below CTest's limit for one
// test, so a hang still reports where it stuck.
inline constexpr std::chrono::seconds kHangGuard{60};

// Waits for a condition instead of sleeping for a guessed time: checks
// `condition` until it holds or `limit` has passed, and returns whether it
// held. Pass a limit only when the time itself is what the test checks;
// anything else waits the hang guard.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = kHangGuard);

// The other side: true when `condition` held every time it was checked over
// the whole `duration` (for "stays hidden", "is not called"). This one always
// takes `duration`, so keep it short.
bool holds_throughout(const std::function<bool()>& condition, std::chrono::milliseconds duration);

}  // namespace testkit
