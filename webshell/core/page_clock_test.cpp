#include "webshell/core/page_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webshell {
namespace {

using std::chrono::milliseconds;

// Wake-ups run in the order of their moments, each with the clock at its
// own; one added on the way runs when it falls due within the move, one
// taken back never runs, and the clock never goes back.
TEST(ManualPageClock, WakesWhatFallsDueInOrderOfItsMoments) {
  ManualPageClock clock;
  std::vector<std::string> woken;
  auto note = [&](std::string what) {
    return [&, what] { woken.push_back(what + "@" + std::to_string(clock.now().count())); };
  };
  clock.wake_after(milliseconds(300), note("c"));
  clock.wake_after(milliseconds(100), [&] {
    note("a")();
    clock.wake_after(milliseconds(50), note("b"));       // due at 150, within the move
    clock.wake_after(milliseconds(5000), note("late"));  // beyond it
  });
  const auto gone = clock.wake_after(milliseconds(200), note("cancelled"));
  clock.wake_after(milliseconds(300), note("d"));  // same moment as "c", added later
  clock.cancel(gone);
  clock.cancel(0);

  clock.advance(milliseconds(99));
  EXPECT_TRUE(woken.empty());
  clock.advance(milliseconds(901));
  EXPECT_EQ(woken, (std::vector<std::string>{"a@100", "b@150", "c@300", "d@300"}));
  EXPECT_EQ(clock.now(), milliseconds(1000));

  clock.advance_to(milliseconds(10));
  EXPECT_EQ(clock.now(), milliseconds(1000));
  clock.advance_to(milliseconds(5100));
  EXPECT_EQ(woken.back(), "late@5100");
}

}  // namespace
}  // namespace webshell
