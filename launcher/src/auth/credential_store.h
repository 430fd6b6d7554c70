#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "platform/secrets/credential_entry.h"
#include "platform/secrets/secret_backend.h"

// The launcher's secrets (sessions, refresh tokens, the Xbox identity, the
// website link token) live in the user's credential store, never in a file.
// Every entry belongs to the service "TavenMoorLauncher". A value longer than
// one entry may hold is split into parts "<name>#0", "<name>#1", ... with a
// header "chunks:<k>:<sha256>" in the entry itself; the digest makes a value
// assembled from the parts of two different writes read as absent.
namespace auth {

inline constexpr std::string_view kCredentialService = "TavenMoorLauncher";

// The characters (code points) one part holds.
inline constexpr std::size_t kChunkChars = 1000;

// The credential store the launcher's secrets live in: a handle that the
// composition root makes once (over the user's keyring) and hands down to
// every piece of work that reads or writes a secret, as it hands down the
// clock and the web client; a test makes one over a store of its own. There
// is no default store: work that was handed none does not compile. Copies
// share the one store underneath.
class SecretStore {
 public:
  explicit SecretStore(std::shared_ptr<platform::SecretBackend> backend);

  // The store underneath (never null).
  const std::shared_ptr<platform::SecretBackend>& backend() const { return backend_; }

 private:
  std::shared_ptr<platform::SecretBackend> backend_;
};

// The user's keyring, under kCredentialService: the composition root's store.
SecretStore user_keyring();

// A read that tells "absent" (no entry, damaged value) apart from "the store
// could not be asked" (error text "sleutelbos: ..."). Callers that would
// delete or overwrite something on "absent" must use these.
using CheckedRead = base::Result<std::optional<std::string>>;

// A failure of the store as the launcher passes it on: "sleutelbos: " and the
// store's text, its kind from the fault (a locked or unreachable store is
// no_access).
base::Error secret_error(const platform::SecretError& error);

// ---- one entry ----------------------------------------------------------------

// Opens the entry `name` of the launcher's service. Fails with the credential
// layer's text when the name breaks the store's limits.
base::Result<platform::CredentialEntry> credential_entry(const SecretStore& store,
                                                         std::string_view name);

// The stored text; absent on any failure.
std::optional<std::string> read_secret_entry(const SecretStore& store, std::string_view name);
CheckedRead read_secret_entry_checked(const SecretStore& store, std::string_view name);
// Stores `text` whole. Error: the open failure unchanged, or "sleutelbos: " and
// the store's text.
base::Result<void> write_secret_entry(const SecretStore& store, std::string_view name,
                                      std::string_view text);
// Deletes the entry; every failure is ignored.
void delete_secret_entry(const SecretStore& store, std::string_view name);

// ---- values of any length ------------------------------------------------------

base::Result<void> write_secret(const SecretStore& store, std::string_view name,
                                std::string_view value);
// The value, or absent (missing entry, unreadable header, missing part, digest
// mismatch, store unreachable).
std::optional<std::string> read_secret(const SecretStore& store, std::string_view name);
CheckedRead read_secret_checked(const SecretStore& store, std::string_view name);
// Deletes the entry and the parts its header names; failures are ignored.
void delete_secret(const SecretStore& store, std::string_view name);

// The part count of a stored header text; 0 for anything else.
std::uint64_t chunk_count(const std::optional<std::string>& stored);

}  // namespace auth
