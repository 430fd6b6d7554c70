/*
 * Keeps pending wake-ups in a map by id and moves time only in advance_to(), which hops from one
 * due wake-up to the next before settling on the target.
 */
#include "webshell/core/page_clock.h"

#include <algorithm>
#include <utility>

namespace webshell {

std::uint64_t ManualPageClock::wake_after(Duration after, std::function<void()> wake) {
  const std::uint64_t id = ++last_id_;
  wakes_.emplace(id, Wake{now_ + std::max(after, Duration{0}), std::move(wake)});
  return id;
}

void ManualPageClock::cancel(std::uint64_t id) { wakes_.erase(id); }

void ManualPageClock::advance(Duration by) { advance_to(now_ + by); }

void ManualPageClock::advance_to(Duration to) {
  for (;;) {
    // The earliest due; of two at one moment, the one added first.
    auto next = wakes_.end();
    for (auto it = wakes_.begin(); it != wakes_.end(); ++it) {
      if (it->second.at <= to && (next == wakes_.end() || it->second.at < next->second.at))
        next = it;
    }
    if (next == wakes_.end()) break;
    now_ = std::max(now_, next->second.at);
    // The entry leaves the map before the call, since a wake may add or cancel entries; the search
    // then starts afresh.
    auto wake = std::move(next->second.wake);
    wakes_.erase(next);
    wake();
  }
  now_ = std::max(now_, to);
}

}  // namespace webshell
