/*
 * Wraps OpenSSL's digest, random and Ed25519 calls and adds hand-written Base64 and hex codecs.
 * The one-shot digests and the file hashing both run through Hasher, whose State keeps a context
 * that is ready for input between calls. Malformed input comes back as an error Result, or as
 * false from verification, while a failing digest context or random generator ends the process
 * through fatal. Outside Hasher no state outlives a call.
 */
#include "base/crypto/crypto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace crypto {
namespace {

// Lets unique_ptr release a handle with OpenSSL's own free function, so the early error returns
// further down need no cleanup code.
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

const EVP_MD* md_of(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Sha1:
      return EVP_sha1();
    case HashAlgorithm::Sha256:
      return EVP_sha256();
    case HashAlgorithm::Sha512:
      return EVP_sha512();
  }
  // Reached only by an enum value outside the three names. The switch has no default, which lets
  // compilers warn when an added algorithm is not handled.
  return EVP_sha256();
}

// A digest context failing on a built-in algorithm means OpenSSL itself is
// broken (out of memory); nothing the caller could do about it.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "crypto: %s mislukt\n", what);
  std::abort();
}

// OpenSSL wants unsigned bytes, and so do the shifts in base64_encode: where char is signed, 0xFB
// would widen to a negative number and spoil the neighbouring bits.
const unsigned char* bytes_of(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

// --- digests -----------------------------------------------------------------

struct Hasher::State {
  // Kept after construction because each restart has to name the algorithm again.
  HashAlgorithm algorithm;
  MdCtx ctx;
  // Works for a new context and for a finished one: initialising drops whatever was absorbed
  // before.
  void reset() {
    if (EVP_DigestInit_ex(ctx.get(), md_of(algorithm), nullptr) != 1) fatal("digest starten");
  }
};

// The algorithm and the context must both be in place before reset(), which reads them.
Hasher::Hasher(HashAlgorithm algorithm) : state_(std::make_unique<State>()) {
  state_->algorithm = algorithm;
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!state_->ctx) fatal("digest aanmaken");
  state_->reset();
}

// Destructor and moves are defined here because unique_ptr can delete State only where the type is
// complete. A moved-from hasher holds no state, so it may only be destroyed or assigned to.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view data) {
  // Zero bytes do not change a digest, and an empty view may carry a null pointer.
  if (data.empty()) return;
  if (EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()) != 1) fatal("digest bijwerken");
}

std::string Hasher::finish() {
  // Sized for the largest digest; `size` receives the real length, for example 20 for SHA-1, and
  // only that part is returned.
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &size) != 1) fatal("digest afronden");
  // A finalised context takes no more data until it is initialised again, so this is what makes
  // the next update() legal.
  state_->reset();
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string Hasher::finish_hex() { return hex_encode(finish()); }

std::string digest(HashAlgorithm algorithm, std::string_view data) {
  Hasher hasher(algorithm);
  hasher.update(data);
  return hasher.finish();
}

std::string sha1_hex(std::string_view data) {
  return hex_encode(digest(HashAlgorithm::Sha1, data));
}
std::string sha256_hex(std::string_view data) {
  return hex_encode(digest(HashAlgorithm::Sha256, data));
}
std::string sha512_hex(std::string_view data) {
  return hex_encode(digest(HashAlgorithm::Sha512, data));
}

// Reads from the descriptor's current offset in blocks of 64 KiB, so memory use does not grow with
// the file. The descriptor is left open, with its offset moved on.
base::Result<std::string> hash_open_file_hex(HashAlgorithm algorithm, int fd,
                                             std::uint64_t max_bytes) {
  Hasher hasher(algorithm);
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t read = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal arrived before any byte was read; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::os_error(errno));
    if (n == 0) break;
    // Counted as it comes: the file may grow while it is read.
    read += static_cast<std::uint64_t>(n);
    // Strictly greater, so a file of exactly max_bytes still passes. With a limit of 199,999 and a
    // file of 200,000 bytes, the read that brings the total to 200,000 fails here, before its
    // block is hashed.
    if (read > max_bytes)
      return base::fail(base::ErrorKind::invalid, std::string(base::kFileTooLargeText));
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return hasher.finish_hex();
}

base::Result<std::string> hash_file_hex(HashAlgorithm algorithm, const std::filesystem::path& path,
                                        std::uint64_t max_bytes) {
  // Without waiting at the open and never through a link at the name: a
  // pipe or device there is no file to hash, and reading one could wait or
  // run for ever.
  TM_ASSIGN_OR_RETURN(auto fd, base::open_regular_file(path));
  return hash_open_file_hex(algorithm, fd.get(), max_bytes);
}

// --- Base64 -------------------------------------------------------------------

namespace {

// A character's position is its 6-bit value. The two alphabets differ only at positions 62 and 63.
constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool url_safe(Base64 variant) {
  return variant == Base64::UrlSafe || variant == Base64::UrlSafeNoPad;
}
bool padded(Base64 variant) { return variant == Base64::Standard || variant == Base64::UrlSafe; }

}  // namespace

std::string base64_encode(std::string_view data, Base64 variant) {
  const std::string_view alphabet = url_safe(variant) ? kUrlAlphabet : kStandardAlphabet;
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // Without padding this is an upper bound.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* in = bytes_of(data);
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes from the top. "foo" is 0x666F6F, which
    // gives 25, 38, 61, 47 and so "Zm9v".
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  // One byte left fills two characters, the second holding two data bits and four zero bits: "f"
  // gives 25 and 32, "Zg". Two bytes left fill three characters, the last ending in two zero bits.
  if (rest == 1) {
    std::uint32_t v = in[i] << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (padded(variant)) out.append("==");
  } else if (rest == 2) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (padded(variant)) out.push_back('=');
  }
  return out;
}

base::Result<std::string> base64_decode(std::string_view text, Base64 variant) {
  const std::string_view alphabet = url_safe(variant) ? kUrlAlphabet : kStandardAlphabet;
  const std::string invalid = "ongeldige Base64-tekst";
  std::size_t data_len = text.size();
  // Only the padded variants strip "=". Elsewhere it stays in the data and is refused by the table
  // lookup, as is a third "=" or one in the middle.
  if (padded(variant)) {
    if (text.size() % 4 != 0) return base::fail(base::ErrorKind::invalid, invalid);
    std::size_t pad = 0;
    while (pad < 2 && data_len > 0 && text[data_len - 1] == '=') {
      --data_len;
      ++pad;
    }
  }
  // A lone character in the last group cannot carry a whole byte.
  if (data_len % 4 == 1) return base::fail(base::ErrorKind::invalid, invalid);
  // Maps each possible byte to its 6-bit value, with -1 for characters outside the alphabet. The
  // unsigned casts keep bytes above 127 from becoming negative indexes.
  std::array<int, 256> values{};
  values.fill(-1);
  for (std::size_t k = 0; k < alphabet.size(); ++k)
    values[static_cast<unsigned char>(alphabet[k])] = static_cast<int>(k);

  std::string out;
  out.reserve(data_len * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  // Collects 6 bits per character and emits a byte once 8 are waiting. "Zg" gives 25 * 64 + 32 =
  // 1632; shifted right by 4 that is 102, "f", with four zero bits left over. "Zh" leaves a 1
  // there and is refused below. Older bits may fall off the top of acc, since at most 12 are ever
  // pending.
  for (std::size_t k = 0; k < data_len; ++k) {
    int v = values[static_cast<unsigned char>(text[k])];
    if (v < 0) return base::fail(base::ErrorKind::invalid, invalid);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over must be zero, so every text has one encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return base::fail(base::ErrorKind::invalid, invalid);
  return out;
}

// --- hex --------------------------------------------------------------------

std::string hex_encode(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127.
  for (unsigned char c : data) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

base::Result<std::string> hex_decode(std::string_view text) {
  // Gives the value of one digit, or -1, which the loop checks before combining the two halves:
  // "7f" becomes 7 * 16 + 15 = 127.
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0)
    return base::fail(base::ErrorKind::invalid, std::string("ongeldige hexadecimale tekst"));
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]);
    int lo = value(text[i + 1]);
    if (hi < 0 || lo < 0)
      return base::fail(base::ErrorKind::invalid, std::string("ongeldige hexadecimale tekst"));
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

// --- randomness -------------------------------------------------------------

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of zero skips the generator and yields an empty string. The count is passed on as an
  // int, so callers must stay within that range.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    fatal("willekeurige bytes maken");
  }
  return out;
}

std::string random_uuid_v4() {
  std::string b = random_bytes(16);
  // Replaces the high half of byte 6 with the version, 4: 0xB7 becomes 0x47. The next line forces
  // the top two bits of byte 8 to binary 10, so 0xC5 becomes 0x85 and that digit is one of 8, 9,
  // a, b.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string hex = hex_encode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Unequal lengths return at once, so the length itself is not hidden. For equal lengths
  // CRYPTO_memcmp does not stop at the first difference.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// --- Ed25519 ------------------------------------------------------------------

base::Result<std::string> ed25519_public_key(std::string_view secret_key) {
  // The size must be checked first: the call below is told to read 32 bytes whatever the view
  // holds.
  if (secret_key.size() != 32)
    return base::fail(base::ErrorKind::invalid, std::string("ongeldige Ed25519-sleutel"));
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(secret_key), 32));
  if (!key) return base::fail(base::ErrorKind::invalid, std::string("ongeldige Ed25519-sleutel"));
  std::string out(32, '\0');
  // Goes in as the room available and comes back as the number of bytes written, hence the second
  // check against 32.
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &size) !=
          1 ||
      size != 32) {
    return base::fail(base::ErrorKind::other, std::string("Ed25519-sleutel afleiden mislukt"));
  }
  return out;
}

base::Result<std::string> ed25519_sign(std::string_view secret_key, std::string_view message) {
  if (secret_key.size() != 32)
    return base::fail(base::ErrorKind::invalid, std::string("ongeldige Ed25519-sleutel"));
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(secret_key), 32));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx)
    return base::fail(base::ErrorKind::invalid, std::string("ongeldige Ed25519-sleutel"));
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  // No digest is named because Ed25519 does its own hashing. It also needs the whole message at
  // once, so the one-shot call is used instead of update and final steps.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     bytes_of(message), message.size()) != 1 ||
      size != 64) {
    return base::fail(base::ErrorKind::other, std::string("ondertekenen mislukt"));
  }
  return signature;
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key), 32));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Must be compared with 1: OpenSSL reports a mismatch as 0 but may report other errors as a
  // negative number, which a plain truth test would accept.
  return EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message),
                          message.size()) == 1;
}

}  // namespace crypto
