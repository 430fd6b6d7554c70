#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "platform/secrets/secret_backend.h"

namespace platform {

// Size limits of the credential store the launcher was first written for. The
// launcher's entries (and the chunking of long values) are laid out for these
// limits, so every backend keeps them.
inline constexpr std::size_t kMaxEntryNameBytes = 513;
// The value, counted as UTF-16 code units times two.
inline constexpr std::size_t kMaxValueUtf16Bytes = 2560;

// Number of UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// One named entry of a credential store.
class CredentialEntry {
 public:
  // Fails (fault too_long) when the name is longer than kMaxEntryNameBytes.
  static base::Result<CredentialEntry, SecretError> open(std::shared_ptr<SecretBackend> backend,
                                                         std::string name);

  const std::string& name() const { return name_; }

  // The stored text. Fault not_found when there is no entry; damaged when the
  // stored bytes are not valid UTF-8.
  base::Result<std::string, SecretError> get() const;
  // Stores `text` (valid UTF-8, at most kMaxValueUtf16Bytes as UTF-16).
  base::Result<void, SecretError> set(std::string_view text) const;
  // Deletes the entry; not_found when there was none.
  base::Result<void, SecretError> remove() const;

 private:
  CredentialEntry(std::shared_ptr<SecretBackend> backend, std::string name)
      : backend_(std::move(backend)), name_(std::move(name)) {}

  std::shared_ptr<SecretBackend> backend_;
  std::string name_;
};

}  // namespace platform
