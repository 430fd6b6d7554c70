/*
 * Checks names and values against the store's limits before they reach the shared backend, and
 * checks stored bytes for valid UTF-8 on the way out. The constructor is private, so an entry
 * starts in open, where its name length is tested.
 */
#include "platform/secrets/credential_entry.h"

#include "base/result/result.h"
#include "base/text/text.h"

namespace platform {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte forms need a surrogate pair
  }
  return units;
}

base::Result<CredentialEntry, SecretError> CredentialEntry::open(
    std::shared_ptr<SecretBackend> backend, std::string name) {
  if (name.size() > kMaxEntryNameBytes) {
    return std::unexpected(secret_too_long("user", kMaxEntryNameBytes));
  }
  return CredentialEntry(std::move(backend), std::move(name));
}

base::Result<std::string, SecretError> CredentialEntry::get() const {
  auto value = backend_->get(name_);
  if (!value) return value;
  if (!base::is_valid_utf8(*value)) return std::unexpected(secret_damaged());
  return value;
}

base::Result<void, SecretError> CredentialEntry::set(std::string_view text) const {
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(secret_failure("value is not valid UTF-8"));
  }
  // 2560 bytes are 1280 units: 1280 ASCII letters fit, but only 640 four-byte characters. The
  // count relies on lead bytes, so the UTF-8 check has to come first.
  if (utf16_length(text) * 2 > kMaxValueUtf16Bytes) {
    return std::unexpected(secret_too_long("password encoded as UTF-16", kMaxValueUtf16Bytes));
  }
  return backend_->set(name_, std::string(text));
}

base::Result<void, SecretError> CredentialEntry::remove() const { return backend_->remove(name_); }

}  // namespace platform
