/*
 * Runs short tasks on threads that share one Asio io_context, blocking jobs on a second pool that
 * grows on demand, and timers whose handlers run on the first. Task threads carry a thread-local
 * pointer to their runtime, by which block_in_place knows to start an extra thread that keeps the
 * queue moving during a wait; the queueing lock waits that way too. Once shutdown sets the
 * stopping flag, queued wrappers drop their task instead of running it, which breaks the promises
 * inside and gives back held locks. Timer state is shared with the handles, so it can outlive the
 * runtime.
 */
#include "base/async/runtime.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <exception>
#include <list>
#include <thread>
#include <vector>

namespace async {

namespace {

// An exception that leaves a thread's function ends the process through std::terminate, so both
// pools run their work through here. Work from Runtime::run and run_blocking keeps its exceptions
// in its future, because packaged_task catches them first.
void run_guarded(const std::function<void()>& f, const char* where) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: onverwachte fout: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: onverwachte fout\n", where);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Blocking pool: threads start when work waits and no thread is idle, and end
// after a while without work.
class BlockingPool {
 public:
  BlockingPool(unsigned max_threads, std::chrono::milliseconds idle_timeout)
      : max_threads_(std::max(1u, max_threads)), idle_timeout_(idle_timeout) {}

  ~BlockingPool() { shutdown(); }

  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return;  // `job` is destroyed here, outside the lock
    }
    queue_.push_back(std::move(job));
    // idle_ still counts a worker that was notified but has not woken yet, so it is weighed
    // against the whole queue. With one idle worker, a first job gives 1 <= 1 and only notifies; a
    // second one before it wakes gives 2 > 1 and starts a thread. At the maximum the job stays
    // queued until a worker is free.
    if (queue_.size() <= idle_ || threads_ >= max_threads_) {
      cv_.notify_one();
      return;
    }
    reap_locked();
    ++threads_;
    workers_.emplace_back();
    auto it = std::prev(workers_.end());
    // The worker first waits for mutex_, held here, so it cannot touch its entry before the thread
    // handle is stored. Its iterator stays valid while other entries come and go, and through the
    // splice in shutdown.
    it->thread = std::thread([this, it] { worker(it); });
  }

  void shutdown() {
    std::deque<std::function<void()>> dropped;
    std::list<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    cv_.notify_all();
    // Destroyed with the lock released: the captures of a job may run code of their own, and a
    // call to submit from there would deadlock on mutex_.
    dropped.clear();
    // Workers never start new threads once stopping_ is set, so the list
    // only shrinks from here on.
    while (true) {
      std::unique_lock lock(mutex_);
      if (workers_.empty()) break;
      // The joins happen without the lock, because a worker needs mutex_ to leave its loop and set
      // exited.
      workers.splice(workers.end(), workers_);
      lock.unlock();
      for (auto& w : workers) {
        if (w.thread.joinable()) w.thread.join();
      }
      workers.clear();
    }
  }

 private:
  struct Worker {
    std::thread thread;
    bool exited = false;
  };

  void worker(std::list<Worker>::iterator self) {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      bool woke =
          cv_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_ || (!woke && queue_.empty())) break;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(job, "blokkerende taak");
      // Destroys the captures while unlocked and before the idle wait, so they are not kept alive
      // until the next job.
      job = nullptr;
      lock.lock();
    }
    --threads_;
    // The last step under mutex_. A thread that reap_locked sees as exited has therefore given up
    // the lock and only has to return, so joining it with mutex_ held cannot deadlock.
    self->exited = true;
  }

  // Joins threads that have ended on their own.
  void reap_locked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->exited) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const unsigned max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::list<Worker> workers_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

// ---------------------------------------------------------------------------
struct Timer::State {
  std::mutex mutex;
  std::unique_ptr<asio::steady_timer> timer;  // reset when the runtime goes away
  std::function<void()> task;
  std::chrono::milliseconds period{0};  // zero: one-shot
  bool cancelled = false;
  bool fired = false;
};

void Timer::cancel() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // The flag is needed beside the Asio cancel: a handler that is already queued still arrives
  // without an error, and a waiter on a manual clock stays in its map, counted by waiting(), until
  // it is due. Runtime::Impl::fire checks the flag in both cases.
  state_->cancelled = true;
  if (state_->timer) state_->timer->cancel();
}

bool Timer::active() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  // `fired` is set before the task starts, so a one-shot timer is already inactive during its run,
  // while a repeating one stays active between runs.
  return !state_->cancelled && !(state_->period.count() == 0 && state_->fired) && state_->timer;
}

// ---------------------------------------------------------------------------
std::chrono::steady_clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::unix_millis() const {
  std::lock_guard lock(mutex_);
  return unix_start_ms_ +
         std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
}

void ManualClock::set_unix_millis(std::int64_t unix_ms) {
  std::lock_guard lock(mutex_);
  // Stores the wall time as an offset from now_. With now_ at 5000 ms, setting 12000 stores 7000;
  // after a move of 1000 ms, unix_millis gives 7000 + 6000 = 13000.
  unix_start_ms_ =
      unix_ms -
      std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += std::max(by, std::chrono::milliseconds(0));
  // Under the lock, so a runtime that drops its timers waits for this.
  while (!waiters_.empty() && waiters_.begin()->first <= now_) {
    // Taken out before it fires. Arming again needs this clock's lock, so it waits until the move
    // is over: an 8 s timer moved by 20 s at once runs one time and is next due at 28 s.
    auto waiter = std::move(waiters_.begin()->second);
    waiters_.erase(waiters_.begin());
    waiter.fire();
  }
}

std::size_t ManualClock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void ManualClock::at(const void* owner, std::chrono::steady_clock::time_point due,
                     std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  waiters_.emplace(due, Waiter{owner, std::move(fire)});
}

void ManualClock::drop(const void* owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

// ---------------------------------------------------------------------------
struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& options)
      : work(asio::make_work_guard(io)),
        blocking(options.max_blocking_threads, options.blocking_idle_timeout),
        clock(options.clock) {}

  // A thread that runs tasks while a task thread waits in block_in_place.
  struct StandIn {
    std::thread thread;
    std::atomic<bool> released{false};
    std::atomic<bool> exited{false};
  };

  void task_thread_main() {
    current() = this;
    // The work guard keeps run() from returning while the queue is empty; it ends after shutdown
    // resets the guard or stops the io_context.
    io.run();
    current() = nullptr;
  }

  StandIn* start_stand_in() {
    std::lock_guard lock(stand_in_mutex);
    for (auto it = stand_ins.begin(); it != stand_ins.end();) {
      if ((*it)->exited) {
        (*it)->thread.join();
        it = stand_ins.erase(it);
      } else {
        ++it;
      }
    }
    auto s = std::make_unique<StandIn>();
    StandIn* raw = s.get();
    raw->thread = std::thread([this, raw] {
      current() = this;
      while (!raw->released && !io.stopped()) io.run_one_for(std::chrono::milliseconds(20));
      current() = nullptr;
      raw->exited = true;
    });
    stand_ins.push_back(std::move(s));
    return raw;
  }

  void post(std::function<void()> task) {
    asio::post(io, [this, task = std::move(task)] {
      // Work queued before shutdown is dropped, not run.
      if (stopping) return;
      run_guarded(task, "taak");
    });
  }

  std::shared_ptr<Timer::State> make_timer(std::chrono::milliseconds delay,
                                           std::chrono::milliseconds period,
                                           std::function<void()> task) {
    auto state = std::make_shared<Timer::State>();
    state->task = std::move(task);
    state->period = period;
    // Made on a manual clock too, though never armed there, because active() and fire() take a
    // null timer to mean that the runtime is gone.
    state->timer = std::make_unique<asio::steady_timer>(io);
    {
      std::lock_guard lock(timers_mutex);
      // shutdown sets `stopping` under this same mutex, so a new timer is either in the list
      // before cancel_timers reads it or refused here.
      if (stopping) {
        state->cancelled = true;
        return state;
      }
      std::erase_if(timers, [](const std::weak_ptr<Timer::State>& w) { return w.expired(); });
      // Only a weak reference: the pending handler owns the state, which is why a timer keeps
      // running after its last handle is dropped.
      timers.push_back(state);
    }
    std::lock_guard lock(state->mutex);
    arm(state, delay);
    return state;
  }

  // Caller holds state->mutex.
  void arm(const std::shared_ptr<Timer::State>& state, std::chrono::milliseconds delay) {
    if (clock) {
      clock->at(this, clock->now() + delay,
                [this, state] { asio::post(io, [this, state] { fire(state, {}); }); });
      return;
    }
    state->timer->expires_after(delay);
    state->timer->async_wait([this, state](const asio::error_code& ec) { fire(state, ec); });
  }

  void fire(const std::shared_ptr<Timer::State>& state, const asio::error_code& ec) {
    {
      std::lock_guard lock(state->mutex);
      if (ec || state->cancelled || stopping || !state->timer) return;
      state->fired = true;
    }
    // Runs without the state's mutex, so the task may cancel its own timer.
    run_guarded(state->task, "timer");
    std::lock_guard lock(state->mutex);
    // The next period counts from the end of the run: a 10 ms timer whose run takes 4 ms starts
    // about every 14 ms.
    if (state->period.count() > 0 && !state->cancelled && !stopping && state->timer) {
      arm(state, state->period);
    }
  }

  void cancel_timers() {
    std::vector<std::shared_ptr<Timer::State>> live;
    {
      std::lock_guard lock(timers_mutex);
      for (auto& w : timers) {
        if (auto s = w.lock()) live.push_back(std::move(s));
      }
    }
    for (auto& s : live) {
      std::lock_guard lock(s->mutex);
      s->cancelled = true;
      if (s->timer) s->timer->cancel();
    }
  }

  // The timers must not outlive the io_context they were made on.
  void release_timers() {
    // Comes first, so that no later move of the clock posts to an io_context that is being
    // destroyed.
    if (clock) clock->drop(this);
    std::vector<std::shared_ptr<Timer::State>> live;
    {
      std::lock_guard lock(timers_mutex);
      for (auto& w : timers) {
        if (auto s = w.lock()) live.push_back(std::move(s));
      }
      timers.clear();
    }
    for (auto& s : live) {
      std::lock_guard lock(s->mutex);
      s->timer.reset();
    }
  }

  static Impl*& current() {
    thread_local Impl* impl = nullptr;
    return impl;
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  BlockingPool blocking;
  std::vector<std::thread> task_threads;
  std::mutex stand_in_mutex;
  std::list<std::unique_ptr<StandIn>> stand_ins;
  std::mutex timers_mutex;
  std::vector<std::weak_ptr<Timer::State>> timers;
  const std::shared_ptr<ManualClock> clock;
  std::atomic<bool> stopping{false};
  std::stop_source stop_source;
  std::mutex shutdown_mutex;
  bool shut_down = false;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {
  unsigned n = options.task_threads;
  // hardware_concurrency() may return 0, which the lower bound also covers. An explicit 1 is kept
  // as it is.
  if (n == 0) n = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    impl_->task_threads.emplace_back([impl = impl_.get()] { impl->task_thread_main(); });
  }
}

Runtime::~Runtime() {
  shutdown();
  impl_->release_timers();
  // Destroy what is still queued (and so break the promises it holds) while
  // the io_context is still whole.
  impl_->io.restart();
  // A stopped io_context would run nothing here, hence the restart. The handlers see `stopping`
  // and return without running their task.
  impl_->io.poll();
}

Runtime& Runtime::shared(base::RootPass) {
  // Never destroyed: tasks may still run while static objects are torn down
  // at exit. Call shutdown() before leaving main for a clean end.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) {
  if (impl_->stopping) return;
  impl_->post(std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> job) { impl_->blocking.submit(std::move(job)); }

Timer Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  return Timer(impl_->make_timer(delay, std::chrono::milliseconds(0), std::move(task)));
}

Timer Runtime::every(std::chrono::milliseconds period, std::function<void()> task) {
  // A period of zero marks a one-shot timer in Timer::State, so a repeating one needs at least 1
  // ms.
  if (period.count() <= 0) period = std::chrono::milliseconds(1);
  return Timer(impl_->make_timer(period, period, std::move(task)));
}

asio::io_context& Runtime::io() { return impl_->io; }

std::chrono::steady_clock::time_point Runtime::now() const {
  return impl_->clock ? impl_->clock->now() : std::chrono::steady_clock::now();
}

bool Runtime::on_task_thread() const { return Impl::current() == impl_.get(); }

std::stop_token Runtime::stop_token() const { return impl_->stop_source.get_token(); }

void Runtime::shutdown() {
  // Held to the end, so a second caller returns only when the first has joined all threads.
  std::lock_guard guard(impl_->shutdown_mutex);
  if (impl_->shut_down) return;
  impl_->shut_down = true;
  {
    std::lock_guard lock(impl_->timers_mutex);
    impl_->stopping = true;
  }
  impl_->stop_source.request_stop();
  impl_->cancel_timers();
  impl_->blocking.shutdown();
  // Let the task threads drain the queue (queued tasks return at once), then
  // end. Sockets left open by their users would keep run() going, so after a
  // grace period the loop is stopped outright.
  impl_->work.reset();
  // Measured on the real clock, since a manual clock may stand still and the deadline would never
  // pass.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!impl_->io.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl_->io.stop();
  // The grace period bounds only the draining: a task that is still running is waited for without
  // limit.
  for (auto& t : impl_->task_threads) t.join();
  impl_->task_threads.clear();
  while (true) {
    std::list<std::unique_ptr<Impl::StandIn>> stand_ins;
    {
      std::lock_guard lock(impl_->stand_in_mutex);
      if (impl_->stand_ins.empty()) break;
      stand_ins.swap(impl_->stand_ins);
    }
    for (auto& s : stand_ins) {
      s->released = true;
      s->thread.join();
    }
  }
}

// ---------------------------------------------------------------------------

void block_in_place(const std::function<void()>& f) {
  Runtime::Impl* impl = Runtime::Impl::current();
  if (impl == nullptr || impl->stopping) {
    f();
    return;
  }
  Runtime::Impl::StandIn* stand_in = impl->start_stand_in();
  struct Release {
    Runtime::Impl::StandIn* s;
    ~Release() { s->released = true; }
  } release{stand_in};
  f();
}

void sleep_for(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  block_in_place([duration] { std::this_thread::sleep_for(duration); });
}

// ---------------------------------------------------------------------------

struct Mutex::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool granted = false;
  // Set for lock_then waiters: hands the lock over without a waiting thread.
  std::function<void()> grant;
};

bool Mutex::try_lock() {
  std::lock_guard lock(state_mutex_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

void Mutex::lock() {
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(state_mutex_);
    if (!locked_) {
      locked_ = true;
      return;
    }
    // Queued under the same lock as the check of locked_, so an unlock cannot slip in between and
    // miss this waiter.
    waiters_.push_back(waiter);
  }
  block_in_place([&waiter] {
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&waiter] { return waiter->granted; });
  });
}

void Mutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(state_mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // The lock passes straight to the next waiter and stays taken.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Called without state_mutex_, because a stopped runtime drops the task at once and the held
  // lock's destructor then calls unlock() again, from inside this call.
  if (next->grant) {
    next->grant();
    return;
  }
  std::lock_guard lock(next->mutex);
  next->granted = true;
  next->cv.notify_one();
}

void Mutex::lock_then(Runtime& runtime, std::function<void(std::unique_lock<Mutex>)> then) {
  // Keeps a reference to the runtime, which must therefore outlive the wait for the lock. The
  // unique_lock sits in a shared_ptr because std::function needs a copyable callable.
  auto hand_over = [this, &runtime, then = std::move(then)]() mutable {
    // When the task is dropped without running (shutdown), the held lock is
    // released by the unique_lock's destructor.
    auto held = std::make_shared<std::unique_lock<Mutex>>(*this, std::adopt_lock);
    runtime.spawn([held, then = std::move(then)]() mutable { then(std::move(*held)); });
  };
  {
    std::lock_guard lock(state_mutex_);
    if (locked_) {
      auto waiter = std::make_shared<Waiter>();
      waiter->grant = std::move(hand_over);
      waiters_.push_back(std::move(waiter));
      return;
    }
    locked_ = true;
  }
  // Outside state_mutex_ for the same reason as in unlock(): the hand-over may release the lock at
  // once.
  hand_over();
}

// One lock covers both lookup and creation, so two first callers with the same key cannot each
// make a Mutex. The result is returned unlocked.
std::shared_ptr<Mutex> MutexTable::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& slot = locks_[key];
  if (!slot) slot = std::make_shared<Mutex>();
  return slot;
}

}  // namespace async
