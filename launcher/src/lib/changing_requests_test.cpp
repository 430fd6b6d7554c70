// Every request of the launcher that changes something (a purchase, an
// equip, the link, the account actions, the log upload, a share, each hop of
// the sign-in) reaches its server at most once per press, and its failure is
// said as one: against a server that reads the request and closes without a
// word, while a connection of the shared client waits open to take it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/http/http_client.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/community/discord.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gallery/share.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/logupload/log_upload.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "launcher/src/signin/ms/refresh.h"
#include "launcher/src/signin/ms/xbox_hops.h"
#include "launcher/src/social/social.h"
#include "launcher/src/store/shop.h"
#include "testing/fake_clock.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using Raw = testkit::RawHttpServer;

// Answers every GET and counts every other request, which it reads and then
// closes the connection on without answering.
struct ClosingServer {
  std::mutex mutex;
  std::map<std::string, int> changes;  // "<method> <target>"
  Raw raw{[this](const Raw::Request& r) -> Raw::Answer {
    if (r.method == "GET") return {testkit::http_reply("{}")};
    std::lock_guard lock(mutex);
    ++changes[r.method + " " + r.target];
    return {"", Raw::Then::close};
  }};

  std::map<std::string, int> take() {
    std::lock_guard lock(mutex);
    return std::exchange(changes, {});
  }
};

}  // namespace

TEST(ChangingRequests, EachReachesItsServerOnceAndFailsAsSuch) {
  testkit::TempEnv env;
  ClosingServer server;
  const std::string site = server.raw.url();
  const http::Client client = *http::Client::create(http::launcher_client_options());
  auth::test_support::MemoryStore secrets;
  secrets.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
  secrets.backend->put(std::string(auth::kRefreshTokenEntry), "rt");
  const cosmetics::LinkTokenLoader token = [] { return std::optional<std::string>("tok"); };
  weblink::PendingLinkSlot pending;
  accounts::AccountStore accounts(secrets);
  testkit::FakeClock clock;
  config::LauncherConfig config = config::default_launcher_config();
  config.link_api_url = site;
  config.log_upload_url = site + "/logs";
  endpoints::Endpoints ep;
  ep.ms_identity = ep.xbox_user_auth = ep.xbox_xsts = ep.minecraft_services = site;
  const signin::ms::XboxUserToken user{"user-token"};

  const fs::path game = env.root() / "spel";
  testkit::write_text(game / "logs/latest.log", "[main] klaar\n");
  testkit::write_text(game / "screenshots/shot.png", "\x89PNG");
  testkit::write_text(game / "config/tavenmoor-general.properties",
                      "share.discord-webhook=" + site + "/api/webhooks/1/geheim\n");
  gallery::ShareOptions share;
  share.webhook_allowed = [](std::string_view) { return true; };

  // A failure as the caller reports it, or none.
  using Outcome = std::optional<base::Error>;
  const auto outcome = [](const auto& result) -> Outcome {
    if (result) return std::nullopt;
    return base::Error(result.error());
  };
  struct Case {
    std::string sent;  // "<method> <target>"
    std::function<Outcome()> press;
    // The caller says nothing of how it went (the link's end, a Discord
    // unlink, a renewal: their outcome is not used).
    bool silent = false;
  };
  const base::json::Value hoed = {{"id", "hoed"}};
  const Case cases[] = {
      {"POST /api/launcher/cosmetics/buy",
       [&] { return outcome(store::store_post(site, store::kBuyPath, hoed, client, token)); }},
      {"POST /api/launcher/cosmetics/equip",
       [&] { return outcome(store::store_post(site, store::kEquipPath, hoed, client, token)); }},
      {"POST /api/launcher/cosmetics/wheel",
       [&] { return outcome(store::store_post(site, store::kWheelPath, hoed, client, token)); }},
      {"POST /api/launcher/shop/checkout",
       [&] { return outcome(store::shop_checkout(site, client, "pak", token)); }},
      {"POST /api/launcher/link",
       [&] {
         return outcome(weblink::link_create(pending, config, client, secrets, std::nullopt));
       }},
      {"POST /api/launcher/unlink",
       [&] {
         weblink::website_unlink(pending, client, secrets, site);
         secrets.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
         return Outcome();
       },
       true},
      {"POST /api/launcher/accounts/active",
       [&] {
         return outcome(signin::post_account_action(site, client, secrets,
                                                    "/api/launcher/accounts/active", "w-2"));
       }},
      {"POST /api/launcher/accounts/remove",
       [&] {
         return outcome(signin::post_account_action(site, client, secrets,
                                                    "/api/launcher/accounts/remove", "w-2"));
       }},
      {"POST /api/launcher/social/friend/request",
       [&] {
         return outcome(
             social::social_action(client, secrets, site, "/friend/request", {{"name", "Bo"}}));
       }},
      {"POST /api/launcher/discord/unlink",
       [&] {
         (void)community::discord_unlink(client, secrets, site, "discord-client");
         return Outcome();
       },
       true},
      {"POST /logs",
       [&] {
         return outcome(logupload::upload_log(
             config, client, gamedir::test_support::checked_game_dir(game), "0.3.39"));
       }},
      {"POST /api/webhooks/1/geheim",
       [&] {
         return outcome(gallery::gallery_share(
             gallery::gallery_folders(gamedir::test_support::checked_game_dir(game)),
             (game / "screenshots/shot.png").string(), client, "Anna", share));
       }},
      {"POST /consumers/oauth2/v2.0/token",
       [&] {
         return outcome(
             signin::ms::redeem_code(client, ep, accounts, "client-id", "code", "verifier", clock));
       }},
      {"POST /consumers/oauth2/v2.0/token",
       [&] {
         (void)signin::ms::refresh_microsoft("client-id", client, ep, accounts, clock);
         secrets.backend->put(std::string(auth::kRefreshTokenEntry), "rt");
         return Outcome();
       },
       true},
      {"POST /user/authenticate",
       [&] {
         return outcome(signin::ms::xbox_user_token(client, ep, {"ms-token", std::nullopt}));
       }},
      // The gamertag: the sign-in goes on without it.
      {"POST /xsts/authorize",
       [&] {
         EXPECT_FALSE(signin::ms::xbox_identity(client, ep, user));
         return Outcome();
       },
       true},
      {"POST /xsts/authorize",
       [&] { return outcome(signin::ms::minecraft_xsts_token(client, ep, user)); }},
      {"POST /authentication/login_with_xbox",
       [&] {
         return outcome(signin::ms::minecraft_login(client, ep, {"xsts", "hash", "0"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // A GET of the shared client leaves its connection open for the next request.
    ASSERT_TRUE(client.send(http::Request::get(site + "/warm")));
    const Outcome failure = c.press();
    if (!c.silent) EXPECT_TRUE(failure.has_value()) << "said to have worked";
    EXPECT_EQ(server.take(), (std::map<std::string, int>{{c.sent, 1}}));
  }
}
