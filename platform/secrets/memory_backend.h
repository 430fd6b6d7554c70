#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/result/result.h"
#include "platform/secrets/secret_backend.h"

namespace platform {

// A credential store in memory, for tests: the same contract as the keyring,
// plus ways to break it on purpose (a write that fails, an unreachable store,
// an entry that disappears) and to look at what it holds.
class MemorySecretBackend final : public SecretBackend {
 public:
  base::Result<std::string, SecretError> get(const std::string& entry) override;
  base::Result<void, SecretError> set(const std::string& entry, const std::string& value) override;
  base::Result<void, SecretError> remove(const std::string& entry) override;

  // The n-th write from now (1 = the next one) fails with `error`; the writes
  // before and after it succeed.
  void fail_write(std::size_t n, SecretError error);
  // While set, every call fails with no_access, as a locked or missing
  // keyring does.
  void set_unavailable(bool unavailable);

  // Direct access that bypasses the fault injection.
  std::map<std::string, std::string> entries() const;
  std::optional<std::string> peek(const std::string& entry) const;
  void put(const std::string& entry, const std::string& value);
  void erase(const std::string& entry);
  std::size_t write_count() const;
  // Empty again and working, as a new store: for a test's next case while
  // the handles to this store stay in use.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
  std::size_t writes_ = 0;
  std::optional<std::size_t> failing_write_;
  std::optional<SecretError> failing_error_;
};

}  // namespace platform
