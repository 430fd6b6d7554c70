#include "base/async/runtime.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/eventually.h"

namespace {

using namespace std::chrono_literals;

using testkit::eventually;
using testkit::holds_throughout;

// Every task waits until all `n` have started: passes only when they run at
// the same time.
void rendezvous(std::atomic<int>& arrived, int n) {
  ++arrived;
  eventually([&] { return arrived.load() >= n; });
}

TEST(TaskPool, TasksRunConcurrentlyAndResultsArrive) {
  async::Runtime rt({.task_threads = 3});
  std::atomic<int> arrived{0};
  std::vector<std::future<int>> results;
  for (int i = 0; i < 3; ++i) {
    results.push_back(rt.run([&arrived, i] {
      rendezvous(arrived, 3);
      return arrived.load() >= 3 ? i : -1;
    }));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i].get(), i);

  auto failing = rt.run([]() -> int { throw std::runtime_error("kapot"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(BlockingPool, GrowsOnDemandAndLeavesTaskPoolFree) {
  async::Runtime rt({.task_threads = 1, .max_blocking_threads = 8});
  std::atomic<int> arrived{0};
  std::atomic<bool> release{false};
  std::vector<std::future<bool>> jobs;
  for (int i = 0; i < 6; ++i) {
    jobs.push_back(rt.run_blocking([&] {
      rendezvous(arrived, 6);
      eventually([&] { return release.load(); });
      return arrived.load() >= 6;
    }));
  }
  // With six blocking jobs parked, the single task thread still answers.
  auto task = rt.run([&] { return rt.on_task_thread(); });
  ASSERT_EQ(task.wait_for(testkit::kHangGuard), std::future_status::ready);
  EXPECT_TRUE(task.get());
  release = true;
  for (auto& j : jobs) EXPECT_TRUE(j.get());

  auto off_pool = rt.run_blocking([&] { return rt.on_task_thread(); });
  EXPECT_FALSE(off_pool.get());
}

TEST(TaskPool, WaitingForOtherTasksDoesNotDeadlockOneThread) {
  async::Runtime rt({.task_threads = 1});
  // The outer task occupies the only task thread while it waits for the inner.
  auto outer = rt.run([&] {
    auto inner = rt.run([] { return 41; });
    return async::wait(inner) + 1;
  });
  ASSERT_EQ(outer.wait_for(testkit::kHangGuard), std::future_status::ready);
  EXPECT_EQ(outer.get(), 42);
}

TEST(Timers, OneShotRepeatingAndCancel) {
  async::Runtime rt({.task_threads = 2});
  auto start = std::chrono::steady_clock::now();
  std::atomic<long long> fired_after_ms{-1};
  auto once = rt.after(60ms, [&] {
    fired_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  });
  EXPECT_TRUE(once.active());

  std::atomic<int> ticks{0};
  async::Timer repeating = rt.every(10ms, [&] { ++ticks; });

  std::atomic<bool> cancelled_ran{false};
  auto cancelled = rt.after(50ms, [&] { cancelled_ran = true; });
  cancelled.cancel();
  EXPECT_FALSE(cancelled.active());

  ASSERT_TRUE(eventually([&] { return fired_after_ms.load() >= 0; }));
  EXPECT_GE(fired_after_ms.load(), 60);
  EXPECT_TRUE(eventually([&] { return !once.active(); }));

  ASSERT_TRUE(eventually([&] { return ticks.load() >= 3; }));
  repeating.cancel();
  // A tick already under way may still land after cancel() (runs never
  // overlap, so one at most); none after that.
  const int at_cancel = ticks.load();
  EXPECT_TRUE(holds_throughout([&] { return ticks.load() <= at_cancel + 1; }, 90ms));
  EXPECT_FALSE(cancelled_ran.load());
}

// On a manual clock a timer runs when a move of the clock brings it due,
// never before, however long the real wait.
TEST(Timers, ManualClockRunsTimersWhenMovedThatFar) {
  auto clock = std::make_shared<async::ManualClock>();
  async::Runtime rt({.task_threads = 1, .clock = clock});
  const auto start = rt.now();
  EXPECT_EQ(start, clock->now());
  std::atomic<int> once{0};
  std::atomic<int> ticks{0};
  auto one = rt.after(1800s, [&] { ++once; });
  auto repeating = rt.every(8s, [&] { ++ticks; });
  auto cancelled = rt.after(8s, [&] { ADD_FAILURE() << "a cancelled timer ran"; });
  cancelled.cancel();

  clock->advance(7999ms);
  EXPECT_TRUE(holds_throughout([&] { return ticks.load() == 0 && once.load() == 0; }, 50ms));
  clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return ticks.load() == 1; }));
  // The repeating timer is armed again from the clock's time once its run
  // ends (the one-shot timer waits beside it); each move brings it due once.
  for (int tick = 2; tick <= 3; ++tick) {
    ASSERT_TRUE(eventually([&] { return clock->waiting() == 2; }));
    clock->advance(8s);
    ASSERT_TRUE(eventually([&] { return ticks.load() == tick; }));
  }
  EXPECT_EQ(once.load(), 0);
  clock->advance(1800s);
  ASSERT_TRUE(eventually([&] { return once.load() == 1; }));
  EXPECT_FALSE(one.active());
  EXPECT_GE(rt.now() - start, 1800s);
  repeating.cancel();
}

TEST(Timers, IoContextRunsOnTaskThreads) {
  async::Runtime rt({.task_threads = 1});
  std::promise<bool> on_pool;
  asio::steady_timer t(rt.io(), 5ms);
  t.async_wait([&](const asio::error_code&) { on_pool.set_value(rt.on_task_thread()); });
  auto f = on_pool.get_future();
  ASSERT_EQ(f.wait_for(testkit::kHangGuard), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST(AsyncMutex, SerialisesHoldersThatNeedThePool) {
  async::Runtime rt({.task_threads = 2});
  async::Mutex m;
  int inside = 0;
  int overlaps = 0;
  int counter = 0;
  std::vector<std::future<void>> all;
  for (int i = 0; i < 12; ++i) {
    all.push_back(rt.run([&] {
      std::lock_guard guard(m);
      if (++inside != 1) ++overlaps;
      // The holder itself needs another task while the others wait.
      int value = async::wait(rt.run([&] { return counter; }));
      async::sleep_for(1ms);
      counter = value + 1;
      --inside;
    }));
  }
  for (auto& f : all) {
    ASSERT_EQ(f.wait_for(testkit::kHangGuard), std::future_status::ready);
    f.get();
  }
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(counter, 12);
}

TEST(AsyncMutex, TryLockAndLockThenInArrivalOrder) {
  async::Runtime rt({.task_threads = 1});
  async::Mutex m;
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());

  std::mutex order_mutex;
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 3; ++i) {
    m.lock_then(rt, [&, i](std::unique_lock<async::Mutex> held) {
      EXPECT_TRUE(held.owns_lock());
      std::lock_guard g(order_mutex);
      order.push_back(i);
      if (i == 2) done.set_value();
    });
  }
  // Nothing runs while we hold it.
  EXPECT_TRUE(holds_throughout(
      [&] {
        std::lock_guard g(order_mutex);
        return order.empty();
      },
      20ms));
  m.unlock();
  ASSERT_EQ(done.get_future().wait_for(testkit::kHangGuard), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(eventually([&] { return m.try_lock(); }));
  m.unlock();
}

TEST(Shutdown, TheStopTokenFiresWhenTheShutdownBegins) {
  async::Runtime rt({.task_threads = 1});
  const std::stop_token stop = rt.stop_token();
  EXPECT_FALSE(stop.stop_requested());
  rt.shutdown();
  EXPECT_TRUE(stop.stop_requested());
}

TEST(Shutdown, FinishesRunningWorkDropsQueuedWorkAndReleasesLocks) {
  auto rt = std::make_unique<async::Runtime>(async::RuntimeOptions{.task_threads = 1});
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  auto running = rt->run([&] {
    started = true;
    eventually([&] { return release.load(); });
    return 7;
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  auto queued = rt->run([] { return 8; });

  async::Mutex m;
  ASSERT_TRUE(m.try_lock());
  m.lock_then(*rt, [](std::unique_lock<async::Mutex>) { FAIL() << "ran after shutdown"; });
  auto timer = rt->every(1ms, [] {});

  std::thread stopper([&] { rt->shutdown(); });
  // The timer is cancelled once the shutdown has begun: only then may the
  // running task end, or the queued one would run in its place.
  EXPECT_TRUE(eventually([&] { return !timer.active(); }));
  release = true;
  stopper.join();
  EXPECT_EQ(running.get(), 7);
  EXPECT_THROW(queued.get(), std::future_error);
  EXPECT_FALSE(timer.active());

  rt->shutdown();  // idempotent
  rt->spawn([] { FAIL() << "ran after shutdown"; });
  m.unlock();                 // the queued lock_then hands over to a stopped runtime ...
  EXPECT_TRUE(m.try_lock());  // ... which gives the lock back
  m.unlock();
  rt.reset();
  timer.cancel();  // a handle outliving its runtime stays safe
}

}  // namespace
