// Removing the launcher's items from a real Secret Service (the test
// keyring of scripts/test-services).
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/secrets/keyring_backend.h"
#include "platform/secrets/keyring_test_setup.h"
#include "setup/src/main/jobs.h"

namespace setup {
namespace {

TEST(LauncherSecrets, EveryItemOfTheServiceGoesAndNothingElse) {
  ASSERT_EQ(platform::test_support::ensure_default_keyring_collection(), "");
  // A service of this process only: tests share one keyring.
  const std::string service = "TavenMoorLauncher-setup-test-" + std::to_string(::getpid());
  auto ours = platform::make_keyring_backend(service);
  auto other = platform::make_keyring_backend(service + "-other");
  const std::vector<std::string> entries = {
      "session",      "refresh_token",        "ms_identity",
      "session:0f3c", "refresh_token:0f3c#1", "launcher-link-token"};
  for (const auto& entry : entries) ASSERT_TRUE(ours->set(entry, "geheim"));
  ASSERT_TRUE(other->set("session", "blijft"));

  clear_launcher_secrets(service);

  for (const auto& entry : entries) {
    auto got = ours->get(entry);
    ASSERT_FALSE(got) << entry;
    EXPECT_EQ(got.error().fault, platform::SecretFault::not_found) << entry;
  }
  EXPECT_EQ(other->get("session").value_or(""), "blijft");
  ASSERT_TRUE(other->remove("session"));
}

}  // namespace
}  // namespace setup
