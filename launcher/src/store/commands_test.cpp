// The shop's commands as the page receives them: the exact JSON text of each
// answer through the command table.
#include "launcher/src/store/commands.h"

#include <gtest/gtest.h>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/cosmetics/cosmetic.h"
#include "launcher/src/cosmetics/website_store.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/wire_test_support.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/store/cosmetics_store.h"
#include "testing/fake_clock.h"
#include "testing/fake_service.h"
#include "testing/recording_opener.h"
#include "testing/temp_env.h"

namespace store {
namespace {

namespace json = base::json;

using Answer = weblink::test_support::WireAnswer;

// The credential store in memory, counting the reads of each entry.
class CountingKeyring final : public platform::SecretBackend {
 public:
  base::Result<std::string, platform::SecretError> get(const std::string& entry) override {
    {
      std::lock_guard lock(mutex_);
      ++reads_[entry];
    }
    return memory.get(entry);
  }
  base::Result<void, platform::SecretError> set(const std::string& entry,
                                                const std::string& value) override {
    return memory.set(entry, value);
  }
  base::Result<void, platform::SecretError> remove(const std::string& entry) override {
    return memory.remove(entry);
  }
  std::size_t reads(const std::string& entry) {
    std::lock_guard lock(mutex_);
    return reads_[entry];
  }
  std::size_t all_reads() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [entry, count] : reads_) n += count;
    return n;
  }
  void forget_reads() {
    std::lock_guard lock(mutex_);
    reads_.clear();
  }

  platform::MemorySecretBackend memory;

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> reads_;
};

class StoreWire : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  std::shared_ptr<CountingKeyring> keyring = std::make_shared<CountingKeyring>();
  auth::SecretStore secrets{keyring};
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>(5'000'000);
  testkit::FakeService site;
  testkit::RecordingOpener browser;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Shared> shared;
  std::optional<command::CommandTable> table;

  explicit StoreWire(std::string azure_client_id = "") {
    config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
    loaded.values.link_api_url = site.base_url();
    if (!azure_client_id.empty()) loaded.values.azure_client_id = azure_client_id;
    http::ClientOptions options = http::launcher_client_options();
    options.proxy_from_environment = false;
    shared =
        std::make_shared<command::Shared>(loaded, *http::Client::create(options), clock, secrets);
    shared->read_settings = [] { return settings_file::default_settings(); };
    shared->resolve_game_dir = [this] { return env.root() / "game"; };
    command::register_shared(app, shared);
    std::filesystem::create_directories(paths::app_data_dir());
    app->manage(open_local_store(paths::app_data_dir(), clock));
    table = command::test_support::made_table({commands()}, clock);
  }

  Answer call(const std::string& name, json::Value args = json::Value::object()) {
    return weblink::test_support::call_command(*table, app, name, std::move(args));
  }

  void link_website() {
    ASSERT_TRUE(
        keyring->memory.set(std::string(weblink::kLinkTokenEntry), "link-token").has_value());
    site.reply("/api/launcher/cosmetics", {200, R"({"items":[],"balance":40})"});
  }

  void sign_in_microsoft() {
    auth::Session session{"at", 1, auth::Profile{std::string(32, 'a'), "Steve", std::nullopt}, "x"};
    ASSERT_TRUE(auth::write_secret(secrets, auth::kSessionEntry, auth::session_to_json(session))
                    .has_value());
  }
};

// A build that signs players in with Microsoft itself.
class StoreWireOwnSignIn : public StoreWire {
 protected:
  StoreWireOwnSignIn() : StoreWire("client-1") {}
};

// The local store (no website link): items, coins and the wheel.
TEST_F(StoreWire, LocalStoreAnswers) {
  const std::string items =
      *cosmetics::write_cosmetics_json(app->state<CosmeticsStore>()->list(""));
  const std::string wheel = R"(["emote_zwaaien","","","","","","",""])";
  const std::vector<weblink::test_support::WirePin> pins = {
      {"cosmetics_wallet", {}, R"({"balance":2000,"local":true})"},
      {"cosmetics_sync", {}, items},
      {"wheel_get", {}, wheel},
      {"wheel_set", {{"slots", {"emote_zwaaien"}}}, wheel},
      {"cosmetics_buy", {{"id", "bestaat-niet"}}, "Onbekend item", base::ErrorKind::not_found},
      {"cosmetics_equip",
       {{"id", "bestaat-niet"}},
       "Je hebt dit item nog niet",
       base::ErrorKind::refused},
      {"shop_checkout", {{"pack", "p1"}}, "Koppel eerst je account.", base::ErrorKind::refused},
      {"studio_open", {}, "null"},
  };
  weblink::test_support::expect_answers(*table, app, pins);
  EXPECT_EQ(browser.opened(), std::vector<std::string>{site.base_url() + "/studio"});
  // The shop screen's list: the capes and emotes of the same items.
  const Answer list = call("cosmetics_list");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.text,
            *cosmetics::write_cosmetics_json(cosmetics::filter_store_kinds(
                app->state<CosmeticsStore>()->list(""), cosmetics::default_store_kinds())));
  EXPECT_TRUE(list.text.starts_with(R"([{"id":")")) << list.text;
}

// The wallet says whose coins they are, by the rule every shop call follows:
// the website's while the linked website account is the player's identity.
TEST_F(StoreWire, WalletOfTheLinkedWebsiteAccount) {
  link_website();
  EXPECT_EQ(call("cosmetics_wallet").text, R"({"balance":40,"local":false})");
  // A Microsoft session this build cannot use leaves the website account the identity.
  sign_in_microsoft();
  EXPECT_EQ(call("cosmetics_wallet").text, R"({"balance":40,"local":false})");
}

// Signed in with Microsoft, the player is that account even when the website is
// linked as well: the coins stay the trial coins on this computer.
TEST_F(StoreWireOwnSignIn, WalletStaysLocalForAMicrosoftPlayerWhoLinkedTheWebsite) {
  link_website();
  sign_in_microsoft();
  EXPECT_EQ(call("cosmetics_wallet").text, R"({"balance":2000,"local":true})");
  auth::delete_secret(secrets, auth::kSessionEntry);
  EXPECT_EQ(call("cosmetics_wallet").text, R"({"balance":40,"local":false})");
}

TEST_F(StoreWire, WebsitePacksInByteOrderWithoutRepeats) {
  site.reply("/api/launcher/shop/packs",
             {200, R"({"packs":[{"id":"p1","coins":500,"bonus":0},{"id":"p1"}],"z":1,"a":2})"});
  const Answer got = call("shop_packs");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"a":2,"packs":[{"bonus":0,"coins":500,"id":"p1"}],"z":1})");
}

// A shop call reads the credential store once for the mode and the player
// together; the calls that need no sign-in do not read it at all.
TEST_F(StoreWire, ShopCallsAskTheCredentialStoreOnce) {
  const std::string player(32, 'a');
  auth::Session session{"at", 1, auth::Profile{player, "Steve", std::nullopt}, "x"};
  ASSERT_TRUE(
      auth::write_secret(secrets, auth::kSessionEntry, auth::session_to_json(session)).has_value());
  site.reply("/api/launcher/shop/packs", {200, "[]"});
  for (const char* command :
       {"cosmetics_list", "cosmetics_wallet", "wheel_get", "cosmetics_sync"}) {
    keyring->forget_reads();
    const Answer got = call(command);
    EXPECT_TRUE(got.ok) << command << ": " << got.text;
    EXPECT_EQ(keyring->reads(std::string(auth::kSessionEntry)), 1u) << command;
    EXPECT_EQ(keyring->all_reads(), 2u) << command << ": the session and the link token";
  }
  for (const char* command : {"shop_packs", "studio_open"}) {
    keyring->forget_reads();
    EXPECT_TRUE(call(command).ok) << command;
    EXPECT_EQ(keyring->all_reads(), 0u) << command;
  }
}

// The local store's change stamps come from the commands' clock.
TEST_F(StoreWire, StampsOnTheCommandsClock) {
  ASSERT_TRUE(weblink::save_link_file(secrets, {"speler-1", "Speler", std::nullopt}).has_value());
  clock->set_unix_millis(7'000'000);
  ASSERT_TRUE(call("wheel_set", {{"slots", {"emote_zwaaien"}}}).ok);
  const auto stub = testkit::read_text(paths::app_data_dir() / "cosmetics-stub.json");
  EXPECT_NE(stub.find(R"("updatedAt":7000000)"), std::string::npos) << stub;
  EXPECT_EQ(app->state<CosmeticsStore>()->updated_at(), 7'000'000u);
}

}  // namespace
}  // namespace store
