/*
 * Keeps secrets of any length in a store whose entries are limited in size. A short value goes
 * into its entry as it stands; a longer one is cut into numbered parts, written first, and a
 * header with their count and digest, written last. Reading follows the header, joins the parts
 * and accepts the result only when the digest matches, so a half-finished write reads as absent.
 * The checked reads keep a failing store apart from an absent value; the plain reads fold both
 * into absent.
 */
#include "launcher/src/auth/credential_store.h"

#include <charconv>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "platform/secrets/keyring_backend.h"

namespace auth {
namespace {

constexpr std::string_view kHeaderPrefix = "chunks:";

// Deleting the parts a header names stops after this many parts in a row that
// do not exist: a damaged header may name billions of them.
constexpr int kMaxMissingPartsInRow = 16;

// The entry `name` of `store`.
base::Result<platform::CredentialEntry, platform::SecretError> open_entry(const SecretStore& store,
                                                                          std::string_view name) {
  return platform::CredentialEntry::open(store.backend(), std::string(name));
}

// The suffix counts towards the store's limit on names, so a name that just fits as a whole entry
// is too long once its value needs parts.
std::string part_name(std::string_view name, std::uint64_t index) {
  std::string part(name);
  part += '#';
  part += std::to_string(index);
  return part;
}

// Deletes one entry and says what the store answered.
base::Result<void, platform::SecretError> remove_entry(const SecretStore& store,
                                                       std::string_view name) {
  TM_ASSIGN_OR_RETURN(auto entry, open_entry(store, name));
  return entry.remove();
}

// Deletes the parts first..end-1 of `name`, ignoring failures; gives up when
// the store cannot be reached or a long run of parts is missing.
void delete_parts(const SecretStore& store, std::string_view name, std::uint64_t first,
                  std::uint64_t end) {
  int missing_in_row = 0;
  for (std::uint64_t i = first; i < end; ++i) {
    auto removed = remove_entry(store, part_name(name, i));
    if (removed) {
      missing_in_row = 0;
      continue;
    }
    // Without access the remaining parts would fail in the same way, each at the cost of another
    // call.
    if (removed.error().fault == platform::SecretFault::no_access) return;
    // Only not_found raises the count and only a successful delete resets it. With parts 0 to 2
    // present and a far larger end, the misses run from 3 to 18 and the loop stops at the
    // sixteenth.
    if (removed.error().fault == platform::SecretFault::not_found &&
        ++missing_in_row >= kMaxMissingPartsInRow) {
      return;
    }
  }
}

// "chunks:<count>:<digest>" split into its count and digest.
struct Header {
  // The digest is a view into the text given to parse_header, which must outlive the Header.
  std::uint64_t count;
  std::string_view digest;
};

std::optional<Header> parse_header(std::string_view stored) {
  if (!stored.starts_with(kHeaderPrefix)) return std::nullopt;
  stored.remove_prefix(kHeaderPrefix.size());
  // The first colon ends the count and the rest is taken as the digest unchecked: "chunks:3:ab"
  // gives 3 and "ab". A wrong digest shows only when the joined parts are compared with it.
  auto colon = stored.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto count = base::parse_unsigned_decimal(stored.substr(0, colon));
  if (!count) return std::nullopt;
  return Header{*count, stored.substr(colon + 1)};
}

// Bytes of the form 10xxxxxx continue a UTF-8 character. In C3 A9 the second byte masks to 80 and
// the first to C0, so the pair counts as one character.
bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts UTF-8 text into pieces of `chars` code points each (the last one
// shorter), never inside a character.
std::vector<std::string_view> split_chars(std::string_view text, std::size_t chars) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(static_cast<unsigned char>(text[i]))) continue;
    // The cut waits for the first byte of the next character, so a text of exactly `chars`
    // characters stays one piece without an empty one behind it; 1001 characters at 1000 each give
    // two.
    if (count == chars) {
      pieces.push_back(text.substr(start, i - start));
      start = i;
      count = 0;
    }
    ++count;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += is_continuation_byte(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

}  // namespace

base::Error secret_error(const platform::SecretError& error) {
  using enum platform::SecretFault;
  base::ErrorKind kind = base::ErrorKind::other;
  // No default label, so that a compiler can warn when a new fault is not handled here.
  switch (error.fault) {
    case not_found:
      kind = base::ErrorKind::not_found;
      break;
    case no_access:
      kind = base::ErrorKind::no_access;
      break;
    case too_long:
      kind = base::ErrorKind::invalid;
      break;
    case failure:
    case damaged:
      break;
  }
  return base::Error(kind, "sleutelbos: " + error.text);
}

SecretStore::SecretStore(std::shared_ptr<platform::SecretBackend> backend)
    : backend_(std::move(backend)) {
  // Looks at the member, because the parameter has been moved from and is null by now.
  if (!backend_) throw std::invalid_argument("a credential store needs a store underneath");
}

SecretStore user_keyring() {
  return SecretStore(platform::make_keyring_backend(std::string(kCredentialService)));
}

// ---- one entry ---------------------------------------------------------------------

base::Result<platform::CredentialEntry> credential_entry(const SecretStore& store,
                                                         std::string_view name) {
  auto entry = open_entry(store, name);
  if (!entry) {
    // Only a store without access gets the prefixed text; other failures to open concern the name,
    // and their text passes unchanged as invalid.
    if (entry.error().fault == platform::SecretFault::no_access)
      return base::fail(secret_error(entry.error()));
    return base::fail(base::ErrorKind::invalid, entry.error().text);
  }
  return std::move(*entry);
}

CheckedRead read_secret_entry_checked(const SecretStore& store, std::string_view name) {
  auto entry = open_entry(store, name);
  if (!entry && entry.error().fault == platform::SecretFault::no_access)
    return std::unexpected(secret_error(entry.error()));
  if (!entry) return std::nullopt;  // a name over the limit cannot exist
  auto value = entry->get();
  if (value) return std::optional<std::string>(std::move(*value));
  // A damaged entry counts as absent, so write_secret can replace it; other faults stay errors,
  // since the value may still be there.
  switch (value.error().fault) {
    case platform::SecretFault::not_found:
    case platform::SecretFault::damaged:
      return std::nullopt;
    default:
      return std::unexpected(secret_error(value.error()));
  }
}

std::optional<std::string> read_secret_entry(const SecretStore& store, std::string_view name) {
  return read_secret_entry_checked(store, name).value_or(std::nullopt);
}

base::Result<void> write_secret_entry(const SecretStore& store, std::string_view name,
                                      std::string_view text) {
  TM_ASSIGN_OR_RETURN(auto entry, credential_entry(store, name));
  auto stored = entry.set(text);
  if (!stored) return std::unexpected(secret_error(stored.error()));
  return {};
}

void delete_secret_entry(const SecretStore& store, std::string_view name) {
  (void)remove_entry(store, name);
}

// ---- values of any length ------------------------------------------------------------

std::uint64_t chunk_count(const std::optional<std::string>& stored) {
  // Reads the header text alone: the count is what the header claims, whether or not the parts
  // exist.
  if (!stored) return 0;
  auto header = parse_header(*stored);
  return header ? header->count : 0;
}

base::Result<void> write_secret(const SecretStore& store, std::string_view name,
                                std::string_view value) {
  // Without the old header the old parts could not be cleaned up, and a store
  // that cannot be read will not take the write either.
  TM_ASSIGN_OR_RETURN(auto old, read_secret_entry_checked(store, name));
  const std::uint64_t old_count = chunk_count(old);

  std::string head;
  std::uint64_t count = 0;
  // A short value that itself starts with the prefix would be taken for a header when read back,
  // so it is chunked too: "chunks:abc" becomes one part under a header with count 1.
  if (count_chars(value) <= kChunkChars && !value.starts_with(kHeaderPrefix)) {
    head = std::string(value);
  } else {
    auto pieces = split_chars(value, kChunkChars);
    count = pieces.size();
    head = std::string(kHeaderPrefix) + std::to_string(count) + ":" + crypto::sha256_hex(value);
    // The parts go before the header. If one fails, the previous header still stands, and its
    // digest no longer fits once a part has been overwritten with different text.
    for (std::uint64_t i = 0; i < count; ++i) {
      auto written = write_secret_entry(store, part_name(name, i), pieces[i]);
      if (!written) return written;
    }
  }
  auto written = write_secret_entry(store, name, head);
  if (!written) return written;
  // Runs only after the new head is stored. Going from three parts to one deletes #1 and #2; going
  // to a whole value (count 0) deletes #0 to #2.
  if (old_count > count) delete_parts(store, name, count, old_count);
  return {};
}

CheckedRead read_secret_checked(const SecretStore& store, std::string_view name) {
  auto raw = read_secret_entry_checked(store, name);
  if (!raw || !*raw) return raw;
  const std::string& stored = **raw;
  if (!stored.starts_with(kHeaderPrefix)) return raw;
  auto header = parse_header(stored);
  if (!header) return std::nullopt;
  std::string joined;
  for (std::uint64_t i = 0; i < header->count; ++i) {
    auto part = read_secret_entry_checked(store, part_name(name, i));
    // Returns either the store's error or absent. The first gap also ends the loop, however large
    // the count in the header is.
    if (!part || !*part) return part;
    joined += **part;
  }
  if (crypto::sha256_hex(joined) != header->digest) return std::nullopt;
  return std::optional<std::string>(std::move(joined));
}

std::optional<std::string> read_secret(const SecretStore& store, std::string_view name) {
  return read_secret_checked(store, name).value_or(std::nullopt);
}

void delete_secret(const SecretStore& store, std::string_view name) {
  auto raw = read_secret_entry_checked(store, name);
  if (!raw) return;  // the store cannot be reached: nothing to do now
  // Parts go before the header, since its count is the only record of how many there are.
  delete_parts(store, name, 0, chunk_count(*raw));
  delete_secret_entry(store, name);
}

}  // namespace auth
