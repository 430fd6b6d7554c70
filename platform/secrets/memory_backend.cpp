/*
 * Keeps secrets in a std::map behind one mutex, which each method holds for its whole run, so
 * callers on several threads see whole operations. The calls get, set and remove look at the
 * unavailable flag first and answer no_access while it is up; entries, peek, put and erase skip
 * that check. A single failing write is armed ahead of time against a running count of set calls,
 * a count that put does not raise.
 */
#include "platform/secrets/memory_backend.h"

#include "base/result/result.h"

namespace platform {

namespace {
SecretError unavailable_error() { return secret_no_access("the keyring is locked"); }
}  // namespace

base::Result<std::string, SecretError> MemorySecretBackend::get(const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return std::unexpected(unavailable_error());
  auto it = entries_.find(entry);
  if (it == entries_.end()) return std::unexpected(secret_not_found());
  return it->second;
}

base::Result<void, SecretError> MemorySecretBackend::set(const std::string& entry,
                                                         const std::string& value) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return std::unexpected(unavailable_error());
  // Counted before the comparison, and also when this write then fails, but not while the store is
  // unavailable. With the count at 0, fail_write(2) arms 2: the first set makes the count 1 and
  // stores, the second makes it 2 and fails, the third makes it 3 and stores.
  ++writes_;
  if (failing_write_ && *failing_write_ == writes_) {
    failing_write_.reset();
    return std::unexpected(*failing_error_);
  }
  entries_[entry] = value;
  return {};
}

base::Result<void, SecretError> MemorySecretBackend::remove(const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return std::unexpected(unavailable_error());
  if (entries_.erase(entry) == 0) return std::unexpected(secret_not_found());
  return {};
}

void MemorySecretBackend::fail_write(std::size_t n, SecretError error) {
  std::lock_guard lock(mutex_);
  // A later call replaces a failure that is armed but has not struck yet.
  failing_write_ = writes_ + n;
  failing_error_ = std::move(error);
}

void MemorySecretBackend::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

std::map<std::string, std::string> MemorySecretBackend::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<std::string> MemorySecretBackend::peek(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(entry);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretBackend::put(const std::string& entry, const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_[entry] = value;
}

void MemorySecretBackend::erase(const std::string& entry) {
  std::lock_guard lock(mutex_);
  entries_.erase(entry);
}

std::size_t MemorySecretBackend::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void MemorySecretBackend::reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  unavailable_ = false;
  writes_ = 0;
  failing_write_.reset();
  failing_error_.reset();
}

}  // namespace platform
