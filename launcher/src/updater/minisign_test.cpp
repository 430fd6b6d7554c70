/*
 * Makes key pairs and signatures with the installed minisign tool and checks how the two parsers,
 * verify_minisign_file and read_signed_release judge them. The tool's texts go through a parser
 * first, and the parsed key and signature then go to the checks, so a test can alter a single
 * field in between. Many refusals are compared by their exact Dutch text, which shows which check
 * stopped the input and so pins the order of the checks as well.
 */
#include "launcher/src/updater/minisign.h"

#include <gtest/gtest.h>

#include "base/crypto/crypto.h"
#include "launcher/src/updater/test_signing.h"

namespace updater {
namespace {

// The public-key file has its comment on the first line, so the key line starts after the first
// line break and runs to the next. Without a second break the count is huge and substr stops at
// the end of the text.
std::string key_line(const std::string& pub_file_text) {
  auto start = pub_file_text.find('\n') + 1;
  return pub_file_text.substr(start, pub_file_text.find('\n', start) - start);
}

TEST(Minisign, KeyForms) {
  testkit::TempEnv env;
  auto pair = test_support::make_key_pair(env.root() / "keys");
  std::string file_text = pair.public_text();
  auto from_file = parse_minisign_key(file_text);
  ASSERT_TRUE(from_file) << from_file.error();
  for (const std::string& form :
       {crypto::base64_encode(file_text), key_line(file_text), " " + file_text + "\n"}) {
    auto key = parse_minisign_key(form);
    ASSERT_TRUE(key) << form << ": " << key.error();
    EXPECT_EQ(key->public_key, from_file->public_key);
    EXPECT_EQ(key->key_id, from_file->key_id);
  }
  EXPECT_EQ(from_file->public_key.size(), 32u);
  // None of these holds a whole key. The last is a single Base64 group with one pad character, so
  // two bytes, where an 8-byte id and a 32-byte key are needed.
  for (const char* bad : {"", "not a key", "untrusted comment: x\n", "RWQ="}) {
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
  }
}

TEST(Minisign, VerifiesAndRefusesEveryChange) {
  testkit::TempEnv env;
  auto pair = test_support::make_key_pair(env.root() / "keys");
  auto other = test_support::make_key_pair(env.root() / "other");
  auto key = parse_minisign_key(pair.public_text()).value();
  auto other_key = parse_minisign_key(other.public_text()).value();
  auto file = env.root() / "package";
  testkit::write_text(file, "#!/bin/sh\necho hello\n");

  {
    std::string sig_text = test_support::sign_file(pair, file, "timestamp:1 file:package");
    auto sig = parse_minisign_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:package");
    EXPECT_TRUE(verify_minisign_file(file, *sig, key));
    // The Base64 of the signature file reads the same.
    EXPECT_TRUE(verify_minisign_file(
        file, parse_minisign_signature(crypto::base64_encode(sig_text)).value(), key));

    // The key id is compared before the signature, so a foreign key is named as such and not
    // reported as a damaged package.
    EXPECT_EQ(verify_minisign_file(file, *sig, other_key).error().text(),
              "de update is ondertekend met een andere sleutel dan deze launcher vertrouwt");
    // Another key that claims our key id.
    MinisignKey impostor = other_key;
    // With the id made equal that first check passes, and the signature check itself has to refuse
    // the foreign public key.
    impostor.key_id = key.key_id;
    EXPECT_EQ(verify_minisign_file(file, *sig, impostor).error().text(),
              "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd");

    auto edited = *sig;
    // The signature over the file still holds here; the global signature, which covers the
    // comment, is what fails.
    edited.trusted_comment = "timestamp:1 file:other";
    EXPECT_EQ(verify_minisign_file(file, edited, key).error().text(),
              "vertrouwd commentaar van de update klopt niet");

    auto tampered = env.root() / "tampered";
    testkit::write_text(tampered, "#!/bin/sh\necho hellO\n");
    EXPECT_EQ(verify_minisign_file(tampered, *sig, key).error().text(),
              "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd");
  }
  // The legacy form is signed over the whole file, which would have to be
  // held in memory whole: refused as it is read.
  EXPECT_EQ(parse_minisign_signature(test_support::sign_file(pair, file, "x", true)).error().text(),
            "ongeldige handtekening van de update: oude vorm (minisign -l) wordt niet aanvaard, "
            "onderteken zonder -l");
  // The four-line shape is right, but four Base64 characters give three bytes, far short of a
  // 64-byte signature.
  EXPECT_FALSE(parse_minisign_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
  EXPECT_FALSE(parse_minisign_signature("garbage"));
}

// The trusted comment names the release, in one fixed form, and only a
// comment signed with our key counts.
TEST(Minisign, SignedRelease) {
  testkit::TempEnv env;
  auto pair = test_support::make_key_pair(env.root() / "keys");
  auto other = test_support::make_key_pair(env.root() / "other");
  auto key = parse_minisign_key(pair.public_text()).value();
  auto file = env.root() / "package";
  testkit::write_text(file, "pakket");
  // Whoever signs, the result is read with `key`, so passing `other` gives a signature made by a
  // key the reader does not hold.
  auto release = [&](const std::string& comment, const test_support::MinisignKeyPair& by) {
    return read_signed_release(
        parse_minisign_signature(test_support::sign_file(by, file, comment)).value(), key);
  };

  auto good = release("version:0.3.40-beta.1+7 target:linux-x86_64", pair);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, "0.3.40-beta.1+7");
  EXPECT_EQ(good->target, "linux-x86_64");

  const std::string no_form =
      "de update is niet ondertekend als release (vertrouwd commentaar \"version:<versie> "
      "target:<doel>\" ontbreekt)";
  // These comments are signed with the right key, so the form alone is at fault: the order, one
  // plain space between the fields, nothing around them, lower-case names and two filled values.
  for (const char* comment : {
           "timestamp:1765700000\tfile:package\thashed",  // minisign's own comment
           "version:0.3.40",
           "target:linux-x86_64 version:0.3.40",
           "version:0.3.40  target:linux-x86_64",
           "version:0.3.40\ttarget:linux-x86_64",
           "version:0.3.40 target:linux-x86_64 ",
           "version:0.3.40 target:linux-x86_64 file:package",
           " version:0.3.40 target:linux-x86_64",
           "version: target:linux-x86_64",
           "version:0.3.40 target:",
           "Version:0.3.40 target:linux-x86_64",
       }) {
    EXPECT_EQ(release(comment, pair).error().text(), no_form) << comment;
  }
  EXPECT_EQ(release("version:0.3.40 target:linux-x86_64", other).error().text(),
            "de update is ondertekend met een andere sleutel dan deze launcher vertrouwt");
  auto sig = parse_minisign_signature(
                 test_support::sign_file(pair, file, "version:0.3.38 target:linux-x86_64"))
                 .value();
  // The new comment has the right form, so the refusal comes from the global signature, which was
  // made over the text with 0.3.38.
  sig.trusted_comment = "version:0.3.40 target:linux-x86_64";
  EXPECT_EQ(read_signed_release(sig, key).error().text(),
            "vertrouwd commentaar van de update klopt niet");
}

}  // namespace
}  // namespace updater
