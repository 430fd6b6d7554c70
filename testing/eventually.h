#pragma once

#include <chrono>
#include <functional>

namespace testkit {

// Waits for a condition instead of sleeping for a guessed time: checks
// `condition` until it holds or `limit` has passed, and returns whether it
// held. The limit is generous on purpose (sanitizer builds run slowly); a
// passing test never waits for it.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The other side: true when `condition` held every time it was checked over
// the whole `duration` (for "stays hidden", "is not called"). This one always
// takes `duration`, so keep it short.
bool holds_throughout(const std::function<bool()>& condition, std::chrono::milliseconds duration);

}  // namespace testkit
