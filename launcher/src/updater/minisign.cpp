/*
 * Parses minisign keys and signatures and verifies packages and their signed comments with them. A
 * signature file carries two signatures: one over the BLAKE2b-512 digest of the package, and a
 * global one over that first signature plus the trusted comment. read_signed_release needs only
 * the second, so a caller can learn the signed version and target before downloading.
 * MinisignValidator takes the package in chunks through update, and its finish checks both;
 * verify_minisign_file feeds it from a file on disk. The key id is compared before either
 * signature is verified.
 */
#include "launcher/src/updater/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: the signed text starts after it, and keeping it would
// change the bytes that are verified.
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines are views into the text, so its buffer must outlive them. A final newline adds an
// empty last line: "a\n" gives "a" and "". One '\r' per line is dropped, so files with Windows
// line ends work too.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> decode_base64(std::string_view text) {
  auto decoded = crypto::base64_decode(base::trim(text), crypto::Base64::Standard);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

base::Result<MinisignKey> key_from_line(std::string_view line) {
  const std::string bad = "ongeldige sleutel voor updates: geen minisign-sleutel";
  auto raw = decode_base64(line);
  // The 42 bytes are 2 letters for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  // Keys carry "Ed", also when the signatures made with them carry "ED".
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return base::fail(base::ErrorKind::invalid, bad);
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  key.public_key = raw->substr(10, 32);
  return key;
}

base::Result<MinisignKey> key_from_file_text(std::string_view text) {
  for (auto line : lines_of(text)) {
    line = base::trim(line);
    // The first line that is neither blank nor an untrusted comment is taken as the key; whatever
    // follows it is ignored.
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    return key_from_line(line);
  }
  return base::fail(base::ErrorKind::invalid,
                    std::string("ongeldige sleutel voor updates: geen sleutelregel"));
}

// Frees an OpenSSL digest context.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

base::Result<void> check_key_id(const MinisignSignature& signature, const MinisignKey& key) {
  // The id is a plain label, not proof. Comparing it first gives a clear message for a different
  // key, where the signature check could only say that something does not match.
  if (signature.key_id == key.key_id) return {};
  return base::fail(
      base::ErrorKind::server,
      std::string("de update is ondertekend met een andere sleutel dan deze launcher vertrouwt"));
}

// The global signature over the file's signature and the trusted comment
// (both known before a byte of the file has arrived).
base::Result<void> check_comment(const MinisignSignature& signature, const MinisignKey& key) {
  // Signing the file's signature together with the comment ties the two: a comment taken from
  // another release fails here.
  if (!crypto::ed25519_verify(key.public_key, signature.signature + signature.trusted_comment,
                              signature.global_signature)) {
    return base::fail(base::ErrorKind::server,
                      std::string("vertrouwd commentaar van de update klopt niet"));
  }
  return {};
}

}  // namespace

// Accepts three forms: the text of a key file, that whole text in base64, and the bare key line. A
// bare key line is itself base64, but its decoded bytes do not contain the untrusted comment, so
// it falls through to key_from_line.
base::Result<MinisignKey> parse_minisign_key(std::string_view text) {
  text = base::trim(text);
  if (text.empty())
    return base::fail(base::ErrorKind::invalid,
                      std::string("ongeldige sleutel voor updates: leeg"));
  if (text.find('\n') != std::string_view::npos || text.starts_with(kUntrusted))
    return key_from_file_text(text);
  auto raw = decode_base64(text);
  if (raw && raw->find(kUntrusted) != std::string::npos) return key_from_file_text(*raw);
  return key_from_line(text);
}

base::Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string prefix = "ongeldige handtekening van de update: ";
  std::string owned;
  if (text.find(kUntrusted) == std::string_view::npos) {
    auto raw = decode_base64(text);
    if (!raw || raw->find(kUntrusted) == std::string::npos) {
      return base::fail(base::ErrorKind::server, prefix + "geen minisign-handtekening");
    }
    owned = std::move(*raw);
    // From here on the text and the lines cut from it point into owned, which must therefore live
    // until the function returns. The result holds copies.
    text = owned;
  }
  auto lines = lines_of(base::trim(text));
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. Lines
  // after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted)) {
    return base::fail(base::ErrorKind::server, prefix + "geen minisign-handtekening");
  }
  auto sig = decode_base64(lines[1]);
  // 2 letters for the algorithm, 8 bytes of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74)
    return base::fail(base::ErrorKind::server, prefix + "handtekeningregel onleesbaar");
  MinisignSignature out;
  // "Ed" signs the file itself and "ED" its BLAKE2b-512 digest. The validator keeps only a running
  // digest, so it could not check the first form.
  if (sig->compare(0, 2, "Ed") == 0) {
    return base::fail(base::ErrorKind::server,
                      prefix + "oude vorm (minisign -l) wordt niet aanvaard, onderteken zonder -l");
  }
  if (sig->compare(0, 2, "ED") != 0)
    return base::fail(base::ErrorKind::server, prefix + "onbekend algoritme");
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  out.signature = sig->substr(10, 64);
  if (!lines[2].starts_with(kTrusted))
    return base::fail(base::ErrorKind::server, prefix + "vertrouwd commentaar ontbreekt");
  // Not trimmed, because the global signature covers the comment byte for byte; a trailing space
  // counts.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64)
    return base::fail(base::ErrorKind::server, prefix + "tweede handtekening onleesbaar");
  out.global_signature = std::move(*global);
  return out;
}

struct MinisignValidator::Digest {
  std::unique_ptr<EVP_MD, MdFree> md;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx;
  bool ready = false;
};

MinisignValidator::MinisignValidator(MinisignSignature signature, MinisignKey key)
    : signature_(std::move(signature)), key_(std::move(key)), digest_(std::make_unique<Digest>()) {
  restart();
}

MinisignValidator::~MinisignValidator() = default;

// Begins a new digest, dropping what was hashed so far, so a download that starts over is not
// mixed with its earlier bytes. The algorithm is fetched once and kept. Failure cannot be returned
// from here: ready stays false, update then ignores its chunks and finish reports the error.
void MinisignValidator::restart() {
  if (!digest_->md) digest_->md.reset(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
  digest_->ctx.reset(EVP_MD_CTX_new());
  digest_->ready = digest_->md && digest_->ctx &&
                   EVP_DigestInit_ex(digest_->ctx.get(), digest_->md.get(), nullptr) == 1;
}

void MinisignValidator::update(std::string_view chunk) {
  if (digest_->ready) EVP_DigestUpdate(digest_->ctx.get(), chunk.data(), chunk.size());
}

// Closes the digest, so restart must come before any further update. The package's signature is
// checked first, then the comment's; success means both hold.
base::Result<void> MinisignValidator::finish() {
  if (auto id = check_key_id(signature_, key_); !id) return id;
  if (!digest_->ready) return base::fail(base::ErrorKind::other, "BLAKE2b-512 is niet beschikbaar");
  std::string digest(64, '\0');
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest_->ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
  digest.resize(length);
  if (!crypto::ed25519_verify(key_.public_key, digest, signature_.signature)) {
    return base::fail(
        base::ErrorKind::server,
        std::string(
            "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd"));
  }
  return check_comment(signature_, key_);
}

base::Result<SignedRelease> read_signed_release(const MinisignSignature& signature,
                                                const MinisignKey& key) {
  // The signatures come first, so the comment is only taken apart once it is known to be signed.
  if (auto id = check_key_id(signature, key); !id) return base::fail(id);
  if (auto comment = check_comment(signature, key); !comment) return base::fail(comment);
  // "version:<version> target:<target>", nothing before, between or after.
  const std::string bad = "de update is niet ondertekend als release (vertrouwd commentaar \"" +
                          std::string(kReleaseVersionField) + "<versie> " +
                          std::string(kReleaseTargetField) + "<doel>\" ontbreekt)";
  std::string_view text = signature.trusted_comment;
  // Splits at the first space. With "version:1.2.3 target:linux-x86_64" the parts are
  // "version:1.2.3" and "target:linux-x86_64"; a second space would end up in the target, where
  // the check below refuses it.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return base::fail(base::ErrorKind::server, bad);
  std::string_view version = text.substr(0, space);
  std::string_view target = text.substr(space + 1);
  if (!version.starts_with(kReleaseVersionField) || !target.starts_with(kReleaseTargetField))
    return base::fail(base::ErrorKind::server, bad);
  version.remove_prefix(kReleaseVersionField.size());
  target.remove_prefix(kReleaseTargetField.size());
  auto plain = [](std::string_view field) {
    // Only visible ASCII passes. Bytes from 0x80 up are refused whether char is signed (they are
    // negative) or unsigned (they exceed 0x7F).
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return c > ' ' && c < 0x7F; });
  };
  if (!plain(version) || !plain(target)) return base::fail(base::ErrorKind::server, bad);
  return SignedRelease{std::string(version), std::string(target)};
}

base::Result<void> verify_minisign_file(const std::filesystem::path& file,
                                        const MinisignSignature& signature,
                                        const MinisignKey& key) {
  // finish compares the ids again, but doing it here avoids reading a whole file that is signed
  // with another key.
  if (auto id = check_key_id(signature, key); !id) return id;
  MinisignValidator validator(signature, key);
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return base::fail(base::os_error(errno));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered data; trying again loses nothing.
      if (errno == EINTR) continue;
      return base::fail(base::os_error(errno));
    }
    // Zero is the end of the file. An empty file gets here at once and still has to match its
    // signature.
    if (n == 0) break;
    validator.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return validator.finish();
}

}  // namespace updater
