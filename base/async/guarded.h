#pragma once

#include <mutex>
#include <utility>

namespace async {

// A value that several threads read and replace whole: every read is a copy
// taken under the lock, every write replaces the value under it.
template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace async
