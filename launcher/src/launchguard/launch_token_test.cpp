/*
 * Checks launch tokens from the outside, the way a receiver would: open_token splits and decodes
 * one, and verifies() tests the signature with a public key. Most tests sign with a published test
 * seed, so the matching key can stand here as a constant. The last one uses the seed built into
 * the program and reads its public key from a file, which shows that the two belong together.
 */
#include "launcher/src/launchguard/launch_token.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "base/crypto/crypto.h"
#include "testing/fake_clock.h"

namespace launchguard {
namespace {

// RFC 8032, test 1.
constexpr std::string_view kTestSeed =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public half of the seed above. Verification uses this alone, so a token signed with another
// seed fails.
constexpr std::string_view kTestPublicKey =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// The first two members hold decoded bytes; signature_text is still base64, so that its length can
// be checked.
struct Parts {
  std::string payload;
  std::string signature;
  std::string signature_text;
};

// Splits and decodes a token, checking its outer form on the way.
Parts open_token(const std::string& token) {
  EXPECT_EQ(std::ranges::count(token, '.'), 1) << token;
  const std::size_t dot = token.find('.');
  Parts parts;
  parts.signature_text = token.substr(dot + 1);
  // A signature has 64 bytes: 21 groups of three give 84 characters and the byte left over gives
  // 2, so 86 without padding.
  EXPECT_EQ(parts.signature_text.size(), 86u);
  // "+", "/" and "=" fail here, which catches the ordinary base64 alphabet and padding. The cast
  // is needed because isalnum is undefined for negative char values.
  for (char c : token)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
        << "'" << c << "' in " << token;
  auto payload = crypto::base64_decode(token.substr(0, dot), crypto::Base64::UrlSafeNoPad);
  auto signature = crypto::base64_decode(parts.signature_text, crypto::Base64::UrlSafeNoPad);
  EXPECT_TRUE(payload && signature);
  // EXPECT_TRUE lets the test run on, so a failed decode must still yield a value here.
  parts.payload = payload.value_or("");
  parts.signature = signature.value_or("");
  return parts;
}

bool verifies(const Parts& parts) {
  return crypto::ed25519_verify(*crypto::hex_decode(kTestPublicKey), parts.payload,
                                parts.signature);
}

TEST(FolderField, Table) {
  struct Case {
    const char* folder;
    const char* field;
  };
  // Plain ASCII lower-casing would fail the Greek and Turkish case: "İ" becomes "i" with a
  // combining dot, and "Σ" becomes "ς" at the end of a word but "σ" at its start. The ";" stays
  // unescaped, and the stray byte 0xff turns into the three bytes of U+FFFD.
  const Case cases[] = {
      {"D:\\Spellen\\.zelk\\", "d:/spellen/.zelk"},
      {"/home/Zoë/.local/share/.ZELK/", "/home/zoë/.local/share/.zelk"},
      {"/", ""},
      {"\\\\//", ""},
      {"/a;b/ÀİΣ/ΣA", "/a;b/ài̇ς/σa"},
      {"/bad\xff/x", "/bad\xef\xbf\xbd/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_field(c.folder), c.field) << c.folder;
}

TEST(LaunchToken, SignedPayloadOfThisStart) {
  testkit::FakeClock clock(1'741'338'302'123);
  auto token = make_launch_token("/Spel/.ZELK/", kTestSeed, clock);
  ASSERT_TRUE(token) << token.error();
  const Parts parts = open_token(*token);
  EXPECT_TRUE(verifies(parts));

  // v1;<32 hex>;<millis>;<pid>;<folder>
  const std::string& p = parts.payload;
  ASSERT_TRUE(p.starts_with("v1;"));
  // "v1;" fills positions 0 to 2 and the nonce 3 to 34, so the rest of the payload starts at 35.
  const std::string nonce = p.substr(3, 32);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_TRUE(
      std::ranges::all_of(nonce, [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  // In a UUID 8 and 4 digits come before the version digit, which puts it at index 12 once the
  // hyphens are gone.
  EXPECT_EQ(nonce[12], '4');  // a version-4 UUID
  EXPECT_EQ(p.substr(35), ";1741338302123;" + std::to_string(::getpid()) + ";/spel/.zelk");

  // Every start has its own nonce, also in the same millisecond.
  auto again = make_launch_token("/Spel/.ZELK/", kTestSeed, clock);
  ASSERT_TRUE(again);
  EXPECT_NE(open_token(*again).payload, p);

  // A tampered payload no longer verifies.
  Parts tampered = parts;
  // The payload ends in the "k" of ".zelk", so this really changes a byte.
  tampered.payload.back() = 'X';
  EXPECT_FALSE(verifies(tampered));
}

TEST(LaunchToken, ClockBefore1970AndEmptyFolderField) {
  // Five milliseconds before 1970 must be written as 0. The folder "///" trims down to nothing, so
  // the payload ends right after the last ";".
  testkit::FakeClock clock(-5);
  auto token = make_launch_token("///", kTestSeed, clock);
  ASSERT_TRUE(token);
  const Parts parts = open_token(*token);
  EXPECT_TRUE(verifies(parts));
  EXPECT_TRUE(parts.payload.ends_with(";0;" + std::to_string(::getpid()) + ";")) << parts.payload;
}

TEST(LaunchToken, SignatureLengthForEveryPayloadLength) {
  // Payload lengths across the three base64 remainders, and a long one.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 500u}) {
    auto token = sign_launch_token(std::string(n, 'p'), kTestSeed);
    ASSERT_TRUE(token);
    const Parts parts = open_token(*token);
    EXPECT_EQ(parts.payload, std::string(n, 'p'));
    EXPECT_TRUE(verifies(parts));
  }
}

TEST(LaunchToken, BadSeedsAreRefused) {
  const std::string upper = [] {
    std::string s(kTestSeed);
    for (char& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  // Both spellings decode to the same seed, and Ed25519 signatures are deterministic, so the
  // tokens must be equal to the last character.
  auto from_upper = sign_launch_token("x", upper);
  ASSERT_TRUE(from_upper);
  EXPECT_EQ(*from_upper, *sign_launch_token("x", kTestSeed));

  // The first three have the wrong length: 0, 62 and 66. The last two are 64 characters long and
  // pass the length check, so it is the decoding that must refuse the "g" and the space.
  for (std::string seed :
       {std::string(), std::string(kTestSeed.substr(0, 62)), std::string(kTestSeed) + "00",
        std::string(63, 'a') + "g", std::string(62, 'a') + " a"}) {
    auto token = sign_launch_token("x", seed);
    ASSERT_FALSE(token) << seed;
    EXPECT_EQ(token.error().text(), "TAVENMOOR_LAUNCH_KEY moet 64 hex-tekens zijn");
  }
}

TEST(LaunchToken, BuildSeedSignsAndMatchesItsPublicKeyFile) {
  // Takes the overload without a seed, so a build with a faulty seed fails here. Finding the key
  // file through /proc/self/exe makes the test independent of the working directory.
  auto token = make_launch_token("/spel", base::system_clock());
  ASSERT_TRUE(token) << token.error();
  // The build gives the file relative to this test's executable.
  const std::filesystem::path key_file =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCH_PUBLIC_KEY_FILE)
          .lexically_normal();
  std::ifstream in(key_file);
  std::string public_hex;
  in >> public_hex;
  // Also catches a key file that could not be opened: the text is then still empty, and the
  // message names the path that was tried.
  ASSERT_EQ(public_hex.size(), 64u) << key_file;
  const std::size_t dot = token->find('.');
  auto payload = crypto::base64_decode(token->substr(0, dot), crypto::Base64::UrlSafeNoPad);
  auto signature = crypto::base64_decode(token->substr(dot + 1), crypto::Base64::UrlSafeNoPad);
  ASSERT_TRUE(payload && signature);
  EXPECT_TRUE(crypto::ed25519_verify(*crypto::hex_decode(public_hex), *payload, *signature));
}

}  // namespace
}  // namespace launchguard
