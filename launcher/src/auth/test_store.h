#pragma once

#include <memory>

#include "launcher/src/auth/credential_store.h"
#include "platform/secrets/memory_backend.h"

// Test helpers: put a credential store of the test's choosing under the
// launcher's secret operations for the life of one object.
namespace auth::test_support {

class BackendOverride {
 public:
  explicit BackendOverride(std::shared_ptr<platform::SecretBackend> backend)
      : previous_(secret_backend()) {
    set_secret_backend(std::move(backend));
  }
  ~BackendOverride() { set_secret_backend(previous_); }
  BackendOverride(const BackendOverride&) = delete;
  BackendOverride& operator=(const BackendOverride&) = delete;

 private:
  std::shared_ptr<platform::SecretBackend> previous_;
};

// A fresh, empty in-memory store.
class MemoryStore {
 public:
  MemoryStore() : backend(std::make_shared<platform::MemorySecretBackend>()), override_(backend) {}

  std::shared_ptr<platform::MemorySecretBackend> backend;

 private:
  BackendOverride override_;
};

}  // namespace auth::test_support
