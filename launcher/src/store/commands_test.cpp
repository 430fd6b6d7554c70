// The shop's commands as the page receives them: the exact JSON text of each
// answer through the command table.
#include "launcher/src/store/commands.h"

#include <gtest/gtest.h>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/cosmetics/cosmetic.h"
#include "launcher/src/cosmetics/website_store.h"
#include "launcher/src/link/wire_test_support.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/store/cosmetics_store.h"
#include "testing/fake_service.h"
#include "testing/recording_opener.h"
#include "testing/temp_env.h"

namespace store {
namespace {

namespace json = base::json;

using Answer = weblink::test_support::WireAnswer;

class StoreWire : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore keyring;
  testkit::FakeService site;
  testkit::RecordingOpener browser;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Services> services;
  std::optional<command::Registry> registry;

  StoreWire() {
    config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
    loaded.values.link_api_url = site.base_url();
    http::ClientOptions options = http::launcher_client_options();
    options.proxy_from_environment = false;
    services = std::make_shared<command::Services>(loaded, *http::Client::create(options));
    services->read_settings = [] { return settings_file::default_settings(); };
    services->resolve_game_dir = [this] { return env.root() / "game"; };
    app->manage(services);
    std::filesystem::create_directories(paths::app_data_dir());
    app->manage(open_local_store(paths::app_data_dir()));
    auto made = command::Registry::create({commands()});
    EXPECT_TRUE(made) << made.error();
    registry = std::move(*made);
  }

  Answer call(const std::string& name, json::Value args = json::Value::object()) {
    return weblink::test_support::call_command(*registry, app, name, std::move(args));
  }
};

// The local store (no website link): items, coins and the wheel.
TEST_F(StoreWire, LocalStoreAnswers) {
  const std::string items =
      *cosmetics::write_cosmetics_json(app->state<CosmeticsStore>()->list(""));
  const std::string wheel = R"(["emote_zwaaien","","","","","","",""])";
  const std::vector<weblink::test_support::WirePin> pins = {
      {"cosmetics_wallet", {}, R"({"balance":2000})"},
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
  weblink::test_support::expect_answers(*registry, app, pins);
  EXPECT_EQ(browser.opened(), std::vector<std::string>{site.base_url() + "/studio"});
  // The shop screen's list: the capes and emotes of the same items.
  const Answer list = call("cosmetics_list");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.text,
            *cosmetics::write_cosmetics_json(cosmetics::filter_store_kinds(
                app->state<CosmeticsStore>()->list(""), cosmetics::default_store_kinds())));
  EXPECT_TRUE(list.text.starts_with(R"([{"id":")")) << list.text;
}

TEST_F(StoreWire, WebsitePacksInByteOrderWithoutRepeats) {
  site.reply("/api/launcher/shop/packs",
             {200, R"({"packs":[{"id":"p1","coins":500,"bonus":0},{"id":"p1"}],"z":1,"a":2})"});
  const Answer got = call("shop_packs");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"a":2,"packs":[{"bonus":0,"coins":500,"id":"p1"}],"z":1})");
}

}  // namespace
}  // namespace store
