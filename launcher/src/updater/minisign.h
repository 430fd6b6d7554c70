#pragma once

// Checking minisign signatures (Ed25519 over the BLAKE2b-512 digest of the
// file, minisign's usual form), including the signed trusted comment and the
// release it names. The legacy form (-l), signed over the whole file, is
// refused: checking it needs every byte of the package in memory at once.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/http/transfer.h"
#include "base/result/result.h"

namespace updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::string public_key;  // 32 bytes
};

// Reads the update-signing key in any of its usual written forms: the
// Base64 of the whole public-key file (two lines: "untrusted comment: ..."
// and the key line), the public-key file's text itself, or the key line
// alone ("RW..."). Error: a Dutch text.
base::Result<MinisignKey> parse_minisign_key(std::string_view text);

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::string signature;         // 64 bytes, over the file's BLAKE2b-512 digest
  std::string trusted_comment;   // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes, over signature + trusted comment
};

// Reads a signature file's text, or the Base64 of that text. Error: Dutch
// (also for the legacy form).
base::Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The release a package is signed as: its trusted comment is exactly
// "version:<version> target:<target>" (e.g. "version:0.3.40
// target:linux-x86_64"), so an older or another system's genuinely signed
// package cannot be offered as something else.
inline constexpr std::string_view kReleaseVersionField = "version:";
inline constexpr std::string_view kReleaseTargetField = "target:";
struct SignedRelease {
  std::string version;
  std::string target;
};

// Checks the key id and the signature over the trusted comment, then reads
// the release from it. Error: a Dutch text.
base::Result<SignedRelease> read_signed_release(const MinisignSignature& signature,
                                                const MinisignKey& key);

// Checks the file's content against the signature and key: key id, the
// signature over the content (or its digest) and the trusted comment.
// Error: a Dutch text saying which check failed, or the file's read error.
base::Result<void> verify_minisign_file(const std::filesystem::path& file,
                                        const MinisignSignature& signature, const MinisignKey& key);

// The same checks on a package while it downloads: the bytes are hashed as
// they stream, and finish() judges them. The key id is checked at finish()
// too, so a wrong key is named as such.
class MinisignValidator final : public http::Validator {
 public:
  MinisignValidator(MinisignSignature signature, MinisignKey key);
  ~MinisignValidator() override;
  void restart() override;
  void update(std::string_view chunk) override;
  base::Result<void> finish() override;

 private:
  struct Digest;
  MinisignSignature signature_;
  MinisignKey key_;
  std::unique_ptr<Digest> digest_;
};

}  // namespace updater
