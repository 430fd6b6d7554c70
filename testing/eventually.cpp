/*
 * Polls a caller's condition until it holds, a limit passes or, in holds_throughout(), it fails
 * once. eventually() and holds_throughout() sleep between checks with pauses that double from 1 ms
 * to 50 ms, while eventually_on_change() sleeps on an inotify watch and falls back to timed looks.
 * The condition runs on the calling thread, and a limit is tested only between checks, so a slow
 * condition can overrun it.
 */
#include "testing/eventually.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  // The condition comes before the clock, so a zero limit still checks once and a condition that
  // came true during the last pause counts.
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    pause = next_pause(pause);
  }
  return true;
}

bool eventually_on_change(const std::filesystem::path& trace,
                          const std::function<bool()>& condition, milliseconds limit) {
  const auto end = Clock::now() + limit;
  const int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Watched before each check, once the file is there: what is written from
  // then on is heard.
  bool watched = false;
  const auto watch = [&] {
    // Tried again on each round until it succeeds, as the file may not exist yet; later calls then
    // do nothing.
    watched =
        watched || (changes >= 0 && ::inotify_add_watch(changes, trace.c_str(), IN_MODIFY) >= 0);
  };
  constexpr milliseconds kFirstLook(100), kLongestLook(2000);
  milliseconds look = kFirstLook;
  watch();
  bool held = condition();
  while (!held) {
    const auto now = Clock::now();
    if (now >= end) break;
    // The cast drops fractions of a millisecond; the added 1 ms keeps the last wait from becoming
    // 0 and spinning. With 0.4 ms left it waits 1 ms.
    const auto wait =
        std::min(look, std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1));
    pollfd heard{changes, POLLIN, 0};
    if (watched && ::poll(&heard, 1, static_cast<int>(wait.count())) > 0) {
      std::array<char, 4096> events;
      // Empties the queue, or the next poll() would return at once for old events. IN_NONBLOCK
      // makes the read() fail rather than block when nothing is left.
      while (::read(changes, events.data(), events.size()) > 0) {
      }
      look = kFirstLook;
    } else {
      // With a watch, poll() has already waited in the test above; without one, nothing has.
      if (!watched) std::this_thread::sleep_for(wait);
      look = std::min(look * 2, kLongestLook);
    }
    watch();
    held = condition();
  }
  if (changes >= 0) ::close(changes);
  return held;
}

bool holds_throughout(const std::function<bool()>& condition, milliseconds duration) {
  const auto end = Clock::now() + duration;
  milliseconds pause(1);
  do {
    if (!condition()) return false;
    std::this_thread::sleep_for(pause);
    pause = next_pause(pause);
  } while (Clock::now() < end);
  // Checks once more, since the loop ends on a sleep.
  return condition();
}

}  // namespace testkit
