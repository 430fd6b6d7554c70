#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "launcher/src/auth/credential_store.h"
#include "platform/secrets/memory_backend.h"

// Test helpers: a credential store of the test's own under the launcher's
// secret operations for the life of one object.
namespace auth::test_support {

// A fresh, empty in-memory store.
class MemoryStore {
 public:
  MemoryStore() : backend(std::make_shared<platform::MemorySecretBackend>()), in_use_(backend) {}

  std::shared_ptr<platform::MemorySecretBackend> backend;

 private:
  SecretStore in_use_;
};

// The user's keyring as the store for a whole test program, one that shares
// the keyring's entries with a launcher it runs:
//   ::testing::AddGlobalTestEnvironment(new auth::test_support::UserKeyring);
class UserKeyring : public ::testing::Environment {
 public:
  void SetUp() override { in_use_.emplace(user_keyring()); }
  void TearDown() override { in_use_.reset(); }

 private:
  std::optional<SecretStore> in_use_;
};

}  // namespace auth::test_support
