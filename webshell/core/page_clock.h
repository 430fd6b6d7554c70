#pragma once

// The clock a window's page life runs on: the spans it measures (a page's
// time to make its ready call, a web process's time to answer, how long a
// page must stay to count as loaded fine) and the moments its watches wake.
// An app runs on the monotonic clock; a test gives one that it moves itself,
// so that the machine's speed can neither pass nor fail a watch.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace webshell {

class PageClock {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~PageClock() = default;
  // Time since a fixed moment; it never goes back.
  virtual Duration now() const = 0;
  // Calls `wake` once, on the UI thread, when the clock has gone `after`
  // beyond now(). The id (never 0) takes it back with cancel().
  virtual std::uint64_t wake_after(Duration after, std::function<void()> wake) = 0;
  // Takes back a wake-up that has not run yet; 0 takes back none. (The id of
  // one that has run may have gone to another.)
  virtual void cancel(std::uint64_t id) = 0;
};

// A clock that moves only when told to, used on the UI thread alone.
class ManualPageClock final : public PageClock {
 public:
  Duration now() const override { return now_; }
  std::uint64_t wake_after(Duration after, std::function<void()> wake) override;
  void cancel(std::uint64_t id) override;
  // Moves the clock on by `by`. What falls due on the way wakes in the order
  // of its moments, each with the clock at its own moment, including
  // wake-ups added on the way.
  void advance(Duration by);
  // Moves the clock to `to` (nothing when that is not later).
  void advance_to(Duration to);

 private:
  struct Wake {
    Duration at;
    std::function<void()> wake;
  };
  Duration now_{0};
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Wake> wakes_;  // by id, which is the order they were added
};

}  // namespace webshell
