/*
 * Runs a chunked write, a shorter replacement and a delete against a real keyring, to show that
 * the layer works outside the in-memory store too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "launcher/src/auth/credential_store.h"
#include "platform/secrets/keyring_backend.h"
#include "platform/secrets/keyring_test_setup.h"

namespace auth {
namespace {

// The credential store's layer against the real keyring of scripts/test-services.
TEST(CredentialStoreKeyring, RoundTripsWholeAndChunkedValues) {
  ASSERT_EQ(platform::test_support::ensure_default_keyring_collection(), "");
  // The process id in the service name keeps runs at the same time out of each other's entries.
  SecretStore keyring(
      platform::make_keyring_backend("TavenMoorLauncherTest-auth-" + std::to_string(getpid())));
  // 2100 letters and one two-byte character are 2101 characters: parts of 1000, 1000 and 101, the
  // last ending in the whole character.
  const std::string long_value = std::string(2100, 'k') + "\xC3\xA9";
  ASSERT_TRUE(write_secret(keyring, "refresh_token:0123", long_value).has_value());
  EXPECT_EQ(read_secret(keyring, "refresh_token:0123"), long_value);
  EXPECT_EQ(read_secret_entry(keyring, "refresh_token:0123#2"), std::string(100, 'k') + "\xC3\xA9");

  ASSERT_TRUE(write_secret(keyring, "refresh_token:0123", "short").has_value());
  EXPECT_EQ(read_secret(keyring, "refresh_token:0123"), "short");
  // The checked read shows that the part is really gone, not merely that the keyring failed to
  // answer.
  EXPECT_EQ(read_secret_entry_checked(keyring, "refresh_token:0123#0").value(), std::nullopt);

  delete_secret(keyring, "refresh_token:0123");
  EXPECT_EQ(read_secret_checked(keyring, "refresh_token:0123").value(), std::nullopt);
}

}  // namespace
}  // namespace auth
