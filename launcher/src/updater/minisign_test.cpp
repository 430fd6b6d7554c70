#include "launcher/src/updater/minisign.h"

#include <gtest/gtest.h>

#include "base/crypto/crypto.h"
#include "launcher/src/updater/test_signing.h"

namespace updater {
namespace {

std::string key_line(const std::string& pub_file_text) {
  auto start = pub_file_text.find('\n') + 1;
  return pub_file_text.substr(start, pub_file_text.find('\n', start) - start);
}

TEST(Minisign, KeyForms) {
  testing_support::TempEnv env;
  auto pair = testing::make_key_pair(env.root() / "keys");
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
  for (const char* bad : {"", "not a key", "untrusted comment: x\n", "RWQ="}) {
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
  }
}

TEST(Minisign, VerifiesBothFormsAndRefusesEveryChange) {
  testing_support::TempEnv env;
  auto pair = testing::make_key_pair(env.root() / "keys");
  auto other = testing::make_key_pair(env.root() / "other");
  auto key = parse_minisign_key(pair.public_text()).value();
  auto other_key = parse_minisign_key(other.public_text()).value();
  auto file = env.root() / "package";
  testing_support::write_text(file, "#!/bin/sh\necho hello\n");

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string sig_text = testing::sign_file(pair, file, "timestamp:1 file:package", legacy);
    auto sig = parse_minisign_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:package");
    EXPECT_TRUE(verify_minisign_file(file, *sig, key));
    // The Base64 of the signature file reads the same.
    EXPECT_TRUE(verify_minisign_file(
        file, parse_minisign_signature(crypto::base64_encode(sig_text)).value(), key));

    EXPECT_EQ(verify_minisign_file(file, *sig, other_key).error(),
              "de update is ondertekend met een andere sleutel dan deze launcher vertrouwt");
    // Another key that claims our key id.
    MinisignKey impostor = other_key;
    impostor.key_id = key.key_id;
    EXPECT_EQ(verify_minisign_file(file, *sig, impostor).error(),
              "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd");

    auto edited = *sig;
    edited.trusted_comment = "timestamp:1 file:other";
    EXPECT_EQ(verify_minisign_file(file, edited, key).error(),
              "vertrouwd commentaar van de update klopt niet");

    auto tampered = env.root() / "tampered";
    testing_support::write_text(tampered, "#!/bin/sh\necho hellO\n");
    EXPECT_EQ(verify_minisign_file(tampered, *sig, key).error(),
              "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd");
  }
  EXPECT_FALSE(parse_minisign_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
  EXPECT_FALSE(parse_minisign_signature("garbage"));
}

}  // namespace
}  // namespace updater
