#pragma once

// The async runtime: a task pool for commands and other short work, a separate
// blocking pool for file scans, hashing and process waits, timers, and a lock
// that tasks can wait for without starving the pool.
//
// Tasks are plain callables and may block briefly (an HTTP request, a small
// file). A task that waits for something that other tasks must produce (a
// future, a lock, a long sleep) waits through `block_in_place` (done for you by
// `wait`, `sleep_for` and `Mutex::lock`): while it waits, the task pool starts a
// stand-in thread, so the work it waits for can still run. Long CPU or disk
// work belongs on the blocking pool, which grows on demand.
//
// The network reactor is the task pool's Asio io_context (`io()`), so socket
// handlers and timers run on task threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "base/clock/clock.h"
#include "base/pass/root_pass.h"

namespace asio {
class io_context;
}

namespace async {

class ManualClock;

struct RuntimeOptions {
  // Task threads kept running; 0: the number of processors (at least 2).
  unsigned task_threads = 0;
  // Upper bound of blocking threads; started on demand, ended after being idle.
  unsigned max_blocking_threads = 64;
  std::chrono::milliseconds blocking_idle_timeout{10'000};
  // The time the timers follow; none: the steady clock. Tests pass a manual
  // clock, so waits of minutes take no time.
  std::shared_ptr<ManualClock> clock;
};

// A clock that stands still until it is moved: a test's one time source,
// both the time its work reads (base::Clock) and the time the timers of
// runtimes on it follow. Timers run (on their task pools) once a move brings
// them due, each at most once per move: a repeating timer is armed again
// from the clock's time when its run has ended.
class ManualClock : public base::Clock {
 public:
  // `unix_start_ms`: the wall time at the clock's start, in milliseconds
  // since 1970; a move moves both times alike.
  explicit ManualClock(std::int64_t unix_start_ms = 0) : unix_start_ms_(unix_start_ms) {}
  std::chrono::steady_clock::time_point now() const;
  std::int64_t unix_millis() const override;
  std::chrono::steady_clock::time_point steady_now() const override { return now(); }
  // Moves both times forward by `by` (not below 0).
  void advance(std::chrono::milliseconds by);
  // Sets the wall time alone, as someone setting the computer's clock does
  // (back as well as forward); the steady time and the timers stay.
  void set_unix_millis(std::int64_t unix_ms);
  // Timers waiting for a move, so a test knows one has been armed.
  std::size_t waiting() const;

 private:
  friend class Runtime;
  struct Waiter {
    const void* owner;
    std::function<void()> fire;  // posts the timer's run; must not block
  };
  void at(const void* owner, std::chrono::steady_clock::time_point due, std::function<void()> fire);
  void drop(const void* owner);

  mutable std::mutex mutex_;
  std::int64_t unix_start_ms_;
  std::chrono::steady_clock::time_point now_{};
  std::multimap<std::chrono::steady_clock::time_point, Waiter> waiters_;
};

// Handle of a one-shot or repeating timer. Copies refer to the same timer;
// dropping every handle does not cancel it.
class Timer {
 public:
  Timer() = default;
  // Stops future runs; a run already under way finishes.
  void cancel();
  // Not cancelled and, for a one-shot timer, not yet run.
  bool active() const;

  struct State;

 private:
  friend class Runtime;
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Same as shutdown().
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, created on first use with default options. For
  // the composition roots (base/pass/root_pass.h); work takes the runtime of
  // its call.
  static Runtime& shared(base::RootPass);
  template <base::InTestCode Test = base::TestRootPass>
  static Runtime& shared() {
    return shared(Test::make());
  }

  // Runs `task` on the task pool, detached. An escaping exception is reported
  // on standard error and swallowed.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool, detached.
  void spawn_blocking(std::function<void()> job);

  // As spawn / spawn_blocking, with the result (or exception) in a future.
  template <class F>
  auto run(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>;
  template <class F>
  auto run_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>;

  // The time of this runtime's clock.
  std::chrono::steady_clock::time_point now() const;

  // Runs `task` on the task pool once after `delay`.
  Timer after(std::chrono::milliseconds delay, std::function<void()> task);
  // Runs `task` every `period` (first run after one period) until cancelled.
  // Runs never overlap; a slow run delays the next one.
  Timer every(std::chrono::milliseconds period, std::function<void()> task);

  // The task pool's io_context, for sockets and Asio timers of your own.
  asio::io_context& io();

  // Cancels the timers, refuses new work, lets running work finish, drops
  // work not yet started (its futures report a broken promise) and joins all
  // threads. Idempotent. Must not be called from one of this runtime's threads.
  void shutdown();

  // True on a task-pool thread of this runtime.
  bool on_task_thread() const;

  // Fires when shutdown() begins: long jobs running on this runtime end then.
  std::stop_token stop_token() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs `f` on the calling thread; when that is a task-pool thread, the pool
// gets a stand-in thread for as long as `f` runs. Use for waits whose end
// depends on other tasks.
void block_in_place(const std::function<void()>& f);

// Waits for a future through block_in_place and returns its value (rethrows
// its exception).
template <class T>
T wait(std::future<T>& future);
template <class T>
T wait(std::future<T>&& future) {
  return wait(future);
}

// As wait, but a future that ends in an exception (its work never ran, as
// when the runtime shuts down) gives `fallback` instead.
template <class T, class U>
T wait_or(std::future<T>& future, U&& fallback) {
  try {
    return wait(future);
  } catch (...) {
    return T(std::forward<U>(fallback));
  }
}
template <class T, class U>
T wait_or(std::future<T>&& future, U&& fallback) {
  return wait_or(future, std::forward<U>(fallback));
}

// Sleeps through block_in_place.
void sleep_for(std::chrono::milliseconds duration);

// A fair (first come, first served) lock for shared state such as the install
// lock. Meets BasicLockable and Lockable, so std::lock_guard and
// std::unique_lock work. It is not tied to a thread: a lock taken with
// lock_then may be released from another thread.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool try_lock();
  // Waits (through block_in_place) until the lock is ours.
  void lock();
  void unlock();
  // Does not block: `then` runs on `runtime`'s task pool once the lock is
  // ours, holding it through the unique_lock it is given.
  void lock_then(Runtime& runtime, std::function<void(std::unique_lock<Mutex>)> then);

 private:
  struct Waiter;
  std::mutex state_mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// One Mutex per key (a folder, say), made on first use and kept for the
// table's life, so everyone who asks for the same key gets the same lock.
// Lives in the application state, beside the other locks.
class MutexTable {
 public:
  std::shared_ptr<Mutex> get(const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Mutex>> locks_;
};

// ---------------------------------------------------------------------------
// Template definitions.

template <class F>
auto Runtime::run(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto future = task->get_future();
  spawn([task] { (*task)(); });
  return future;
}

template <class F>
auto Runtime::run_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto future = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return future;
}

template <class T>
T wait(std::future<T>& future) {
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    block_in_place([&future] { future.wait(); });
  }
  return future.get();
}

}  // namespace async
