#pragma once

#include <memory>
#include <utility>

#include "launcher/src/auth/credential_store.h"
#include "platform/secrets/memory_backend.h"

// Test helpers: a credential store of the test's own, handed to the work
// under test as the composition root hands the user's keyring.
namespace auth::test_support {

// A fresh, empty in-memory store; `backend` looks at and breaks its entries.
class MemoryStore : public SecretStore {
 public:
  MemoryStore() : MemoryStore(std::make_shared<platform::MemorySecretBackend>()) {}

  std::shared_ptr<platform::MemorySecretBackend> backend;

 private:
  explicit MemoryStore(std::shared_ptr<platform::MemorySecretBackend> made)
      : SecretStore(made), backend(std::move(made)) {}
};

// The user's keyring (inside scripts/test-services, its private one), which
// a launcher the test starts reads as well; opened on first use.
inline const SecretStore& shared_user_keyring() {
  static const SecretStore keyring = user_keyring();
  return keyring;
}

}  // namespace auth::test_support
