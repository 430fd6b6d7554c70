#pragma once

// Digests, Base64, hex, randomness, UUIDs and Ed25519 (OpenSSL 3 underneath).
//
// Byte strings travel as std::string / std::string_view (any byte value).
// Hex output is lower-case. Failures are Dutch texts.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace crypto {

// --- digests ---------------------------------------------------------------
enum class HashAlgorithm { Sha1, Sha256, Sha512 };

// Raw digest bytes (20, 32 or 64).
std::string digest(HashAlgorithm algorithm, std::string_view data);
std::string sha1_hex(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string sha512_hex(std::string_view data);

// Incremental digest for data that arrives in pieces (downloads, files).
class Hasher {
 public:
  explicit Hasher(HashAlgorithm algorithm);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view data);
  // Ends the digest; the hasher starts over afterwards.
  std::string finish();      // raw bytes
  std::string finish_hex();  // lower-case hex

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Digest of what is left to read of the open file `fd`, lower-case hex; the
// operating system's text ("<message> (os error N)") when it cannot be read,
// base::kFileTooLargeText once more than `max_bytes` came.
base::Result<std::string> hash_open_file_hex(HashAlgorithm algorithm, int fd,
                                             std::uint64_t max_bytes);

// The same for the regular file at `path`, opened as base::read_file opens
// it: never through a link at the name, never waiting on a FIFO (its errors:
// base::kNotRegularFileText for a link, FIFO or device).
base::Result<std::string> hash_file_hex(HashAlgorithm algorithm, const std::filesystem::path& path,
                                        std::uint64_t max_bytes);

// --- Base64 (RFC 4648) -------------------------------------------------------
enum class Base64 {
  Standard,       // "+/" with "=" padding
  StandardNoPad,  // "+/" without padding
  UrlSafe,        // "-_" with "=" padding
  UrlSafeNoPad,   // "-_" without padding
};

std::string base64_encode(std::string_view data, Base64 variant = Base64::Standard);
// Strict: only the variant's alphabet, padding exactly as the variant says,
// no white space, unused trailing bits zero.
base::Result<std::string> base64_decode(std::string_view text, Base64 variant = Base64::Standard);

// --- hex ---------------------------------------------------------------------
std::string hex_encode(std::string_view data);  // lower-case
// Accepts upper and lower case; an odd length or another character fails.
base::Result<std::string> hex_decode(std::string_view text);

// --- randomness ----------------------------------------------------------------
// `count` bytes from the operating system's generator. Aborts the process
// when the generator fails (nothing sensible can follow).
std::string random_bytes(std::size_t count);
// Random version-4 UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case.
std::string random_uuid_v4();

// Equal length and equal bytes, in time that depends only on the length.
bool constant_time_equal(std::string_view a, std::string_view b);

// --- Ed25519 (RFC 8032), raw keys ------------------------------------------
// secret_key: the 32-byte seed; public_key: 32 bytes; signature: 64 bytes.
base::Result<std::string> ed25519_public_key(std::string_view secret_key);
base::Result<std::string> ed25519_sign(std::string_view secret_key, std::string_view message);
// false also for keys or signatures of the wrong size.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

}  // namespace crypto
