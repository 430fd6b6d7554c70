#pragma once

#include <chrono>
#include <filesystem>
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

// Waits as eventually() does for a condition that is costly to check (one
// that reads a program's whole page the way a screen reader does): it is
// checked again as soon as `trace` has grown (the program's standard error,
// where it traces what it does and, with TM_WEBSHELL_TRACE, every change of
// its pages) and otherwise only now and then, at most every 2 s. A change
// while the condition is checked is not missed: it is checked again.
bool eventually_on_change(const std::filesystem::path& trace,
                          const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = kHangGuard);

// How a helper waits for its condition: eventually(), or one that knows when
// to look again (eventually_on_change for a program's trace).
using Wait =
    std::function<bool(const std::function<bool()>& condition, std::chrono::milliseconds limit)>;

// The other side: true when `condition` held every time it was checked over
// the whole `duration` (for "stays hidden", "is not called"). This one always
// takes `duration`, so keep it short.
bool holds_throughout(const std::function<bool()>& condition, std::chrono::milliseconds duration);

}  // namespace testkit
