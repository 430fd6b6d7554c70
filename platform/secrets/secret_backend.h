#pragma once

#include <expected>
#include <string>

#include "base/result/result.h"

// The credential store underneath the launcher's secrets: named entries of one
// service, each holding one text. The launcher's data lives in the user's
// Secret Service keyring; tests use an in-memory store with fault injection.
namespace platform {

// What went wrong in a credential store call. Callers must be able to tell
// "there is no such entry" from "the store could not be asked": only the
// first one means the value is really absent.
enum class SecretFault {
  not_found,  // the store answered: no entry by that name
  no_access,  // the store is unreachable, locked or did not answer in time
  failure,    // the store answered with some other error
  too_long,   // an entry name or value over the store's size limits
  damaged,    // the stored bytes are not valid text
};

struct SecretError {
  SecretFault fault;
  // The credential layer's own text (English), e.g. "No matching entry found
  // in secure storage"; callers add their own prefix.
  std::string text;
};

// The texts of the credential layer, one per fault.
SecretError secret_not_found();
SecretError secret_no_access(const std::string& detail);
SecretError secret_failure(const std::string& detail);
SecretError secret_too_long(const std::string& attribute, std::size_t limit);
SecretError secret_damaged();

// Raw entry operations of one service. Implementations are safe to call from
// any thread at the same time.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The stored bytes, or not_found / an error.
  virtual base::Result<std::string, SecretError> get(const std::string& entry) = 0;
  // Creates or replaces the entry.
  virtual base::Result<void, SecretError> set(const std::string& entry,
                                              const std::string& value) = 0;
  // Deletes the entry; not_found when there was none.
  virtual base::Result<void, SecretError> remove(const std::string& entry) = 0;
};

}  // namespace platform
