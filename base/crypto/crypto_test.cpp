/*
 * Checks the crypto functions against published answers, round trips and inputs that must be
 * refused. Fixed vectors pin the exact output, while fresh random keys and ids are checked for
 * properties such as format and uniqueness. Refusals are compared with the exact Dutch error text
 * where callers would see it, so rewording a message breaks these tests. Only the file hashing
 * test touches the disk, inside a temporary environment.
 */
#include "base/crypto/crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "testing/temp_env.h"

namespace {

// xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx with y one of 8, 9, a, b; lower-case hex.
bool is_uuid_v4_text(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The groups are 8, 4, 4, 4 and 12 digits long, which puts the dashes at these indexes.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = id[i];
    // One comparison catches both a missing dash and a dash in the wrong place.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth and holds the
  // variant.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Turns the hex constants of the Ed25519 vectors into raw bytes. Meant for constants known to be
// valid, since an error is not handled.
std::string unhex(std::string_view text) { return crypto::hex_decode(text).value(); }

TEST(Digest, KnownAnswersForAbc) {
  EXPECT_EQ(crypto::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(crypto::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // Empty input makes Hasher::update return early, so this pins the digest of a context that was
  // initialised and then finalised without data.
  EXPECT_EQ(crypto::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The uneven pieces, one of them empty, must add up to "abc". Using the same hasher again after
// finish_hex() shows that nothing of the first digest remains.
TEST(Digest, StreamingMatchesOneShotAndRestartsAfterFinish) {
  crypto::Hasher hasher(crypto::HashAlgorithm::Sha1);
  hasher.update("a");
  hasher.update("");
  hasher.update("bc");
  EXPECT_EQ(hasher.finish_hex(), crypto::sha1_hex("abc"));
  hasher.update("abc");
  EXPECT_EQ(hasher.finish(), crypto::digest(crypto::HashAlgorithm::Sha1, "abc"));
}

TEST(Digest, HashFileAndMissingFile) {
  testkit::TempEnv env;
  auto path = env.root() / "data.bin";
  // Larger than the 64 KiB read buffer, so the digest has to be built from several blocks.
  std::string content(200'000, 'x');
  testkit::write_text(path, content);
  constexpr std::uint64_t kCap = 1 << 20;
  EXPECT_EQ(crypto::hash_file_hex(crypto::HashAlgorithm::Sha512, path, kCap).value(),
            crypto::sha512_hex(content));
  // No file of this name is created, so the open fails and the system's error must come through
  // with its number.
  auto missing = crypto::hash_file_hex(crypto::HashAlgorithm::Sha256, env.root() / "nope", kCap);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "bestand of map niet gevonden (os error 2)");
  // A pipe under the name is refused at once instead of waiting for a writer,
  // and a link at the name is not followed, not even to a file.
  ASSERT_EQ(::mkfifo((env.root() / "pijp").c_str(), 0600), 0);
  std::filesystem::create_symlink(path, env.root() / "link");
  for (const char* name : {"pijp", "link"}) {
    auto refused = crypto::hash_file_hex(crypto::HashAlgorithm::Sha1, env.root() / name, kCap);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().text(), "geen gewoon bestand") << name;
  }
  // A file past the cap is not hashed to its end.
  auto large = crypto::hash_file_hex(crypto::HashAlgorithm::Sha1, path, content.size() - 1);
  // The cap is one byte short here. The last line of the test allows exactly the file's size,
  // which pins the limit as inclusive.
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().text(), "bestand te groot");
  EXPECT_TRUE(crypto::hash_file_hex(crypto::HashAlgorithm::Sha1, path, content.size()));
}

// The lengths 0 to 6 cover each remainder after division by three, with and without a full group
// before it.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(crypto::base64_encode(plain), encoded);
    EXPECT_EQ(crypto::base64_decode(encoded).value(), plain);
    // Cuts at the first "=". Without one, find() gives npos and substr() keeps the whole text, as
    // for "Zm9v".
    std::string unpadded = encoded.substr(0, encoded.find('='));
    EXPECT_EQ(crypto::base64_encode(plain, crypto::Base64::StandardNoPad), unpadded);
    EXPECT_EQ(crypto::base64_decode(unpadded, crypto::Base64::StandardNoPad).value(), plain);
  }
}

TEST(Base64, UrlSafeAlphabet) {
  // Chosen so that the 24 bits split into 62, 63, 62, 63, the two positions where the alphabets
  // differ. The single byte 0xFF below splits into 63 and 48, hence "_w".
  const std::string bytes = "\xfb\xff\xbf";
  EXPECT_EQ(crypto::base64_encode(bytes), "+/+/");
  EXPECT_EQ(crypto::base64_encode(bytes, crypto::Base64::UrlSafe), "-_-_");
  EXPECT_EQ(crypto::base64_encode("\xff", crypto::Base64::UrlSafe), "_w==");
  EXPECT_EQ(crypto::base64_encode("\xff", crypto::Base64::UrlSafeNoPad), "_w");
  EXPECT_EQ(crypto::base64_decode("-_-_", crypto::Base64::UrlSafeNoPad).value(), bytes);
}

TEST(Base64, StrictDecodingRefuses) {
  struct Case {
    std::string text;
    crypto::Base64 variant;
  };
  // The cases fail at different points of the decoder: "Zg" on its length, "Zm9vY" on the lone
  // character, "Zh==" on the leftover bits, and "Zm=v" on the table lookup. "Z===" loses two "="
  // as padding, and the third is then looked up and refused.
  const Case bad[] = {
      {"Zg", crypto::Base64::Standard},          // padding missing
      {"Zg==", crypto::Base64::StandardNoPad},   // padding present
      {"Zm9v\n", crypto::Base64::Standard},      // white space
      {"Zh==", crypto::Base64::Standard},        // non-zero trailing bits
      {"Z===", crypto::Base64::Standard},        // too much padding
      {"Zm=v", crypto::Base64::Standard},        // padding inside
      {"Zm9vY", crypto::Base64::StandardNoPad},  // lone last character
      {"+/+/", crypto::Base64::UrlSafe},         // other alphabet
      {"-_-_", crypto::Base64::Standard},
  };
  for (const auto& c : bad) {
    auto result = crypto::base64_decode(c.text, c.variant);
    // An assertion that stops the test, because the error may be read only when there is no value.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().text(), "ongeldige Base64-tekst");
  }
}

TEST(Hex, RoundTripAndRefusals) {
  // The explicit length keeps the leading zero byte; without it the string would end there and be
  // empty.
  EXPECT_EQ(crypto::hex_encode(std::string("\x00\x7f\xff", 3)), "007fff");
  EXPECT_EQ(crypto::hex_decode("00AbfF").value(), std::string("\x00\xab\xff", 3));
  // An odd number of digits is refused as a whole, although "ab" alone would decode.
  EXPECT_FALSE(crypto::hex_decode("abc").has_value());
  EXPECT_FALSE(crypto::hex_decode("zz").has_value());
}

TEST(Random, BytesAndUuidFormat) {
  EXPECT_EQ(crypto::random_bytes(0).size(), 0u);
  EXPECT_EQ(crypto::random_bytes(33).size(), 33u);
  // Two equal draws of 16 bytes are possible in theory, with a chance of 1 in 2^128.
  EXPECT_NE(crypto::random_bytes(16), crypto::random_bytes(16));
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = crypto::random_uuid_v4();
    EXPECT_TRUE(is_uuid_v4_text(id)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so a repeated id would leave fewer than 200 entries.
  EXPECT_EQ(seen.size(), 200u);
  // Tests the checker itself: each id is well formed except for one digit, "1" at index 14 here
  // and "c" at index 19 in the next.
  EXPECT_FALSE(is_uuid_v4_text("123e4567-e89b-12d3-a456-426614174000"));  // version 1
  EXPECT_FALSE(is_uuid_v4_text("123e4567-e89b-42d3-c456-426614174000"));  // wrong variant
}

// The pairs differ in the last byte only, or in length only with an equal beginning, so a
// comparison that looks at just the first bytes would be caught.
TEST(ConstantTime, Compare) {
  EXPECT_TRUE(crypto::constant_time_equal("", ""));
  EXPECT_TRUE(crypto::constant_time_equal("secret", "secret"));
  EXPECT_FALSE(crypto::constant_time_equal("secret", "secreT"));
  EXPECT_FALSE(crypto::constant_time_equal("secret", "secret!"));
}

// RFC 8032, section 7.1, TEST 1 (empty message).
TEST(Ed25519, Rfc8032TestVector1) {
  const std::string secret =
      unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string public_key =
      unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string signature = unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
      "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_EQ(crypto::ed25519_public_key(secret).value(), public_key);
  // Ed25519 signing uses no randomness, so the signature can be compared byte for byte.
  EXPECT_EQ(crypto::ed25519_sign(secret, "").value(), signature);
  EXPECT_TRUE(crypto::ed25519_verify(public_key, "", signature));

  std::string tampered = signature;
  // Flips a single bit; the length stays 64, so the refusal must come from the verification and
  // not from the size check.
  tampered[10] = static_cast<char>(tampered[10] ^ 1);
  EXPECT_FALSE(crypto::ed25519_verify(public_key, "", tampered));
  EXPECT_FALSE(crypto::ed25519_verify(public_key, "x", signature));
  // Dropping one byte leaves a 31-byte key, which is refused before OpenSSL is called.
  EXPECT_FALSE(crypto::ed25519_verify(public_key.substr(1), "", signature));
  EXPECT_FALSE(crypto::ed25519_sign("short", "").has_value());
}

TEST(Ed25519, SignVerifyRoundTripWithFreshKey) {
  const std::string secret = crypto::random_bytes(32);
  const std::string public_key = crypto::ed25519_public_key(secret).value();
  // The length of 12 counts the zero byte in the middle (6 + 1 + 5), so the text after it belongs
  // to the signed message too.
  const std::string message = std::string("launch\0token", 12);
  const std::string signature = crypto::ed25519_sign(secret, message).value();
  EXPECT_TRUE(crypto::ed25519_verify(public_key, message, signature));
  // One byte appended to the message must be enough to invalidate the signature.
  EXPECT_FALSE(crypto::ed25519_verify(public_key, message + ".", signature));
}

}  // namespace
