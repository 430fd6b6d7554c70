// The sign-in, link and skin commands as the page receives them: the exact
// JSON text of each answer, key order included, through the command table.
#include "launcher/src/signin/commands.h"

#include <gtest/gtest.h>

#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/link/commands.h"
#include "launcher/src/link/fake_website_test_support.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/wire_test_support.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/skin/commands.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace signin {
namespace {

namespace json = base::json;
using weblink::test_support::FakeWebsite;
using weblink::test_support::Reply;

// The player id in the form the answers use: 32 hex digits without dashes. It serves both as the
// profile's id and as the uuid in the account list.
constexpr const char* kPlayer = "0123456789abcdef0123456789abcdef";

// Runs the commands through a real command table over an in-memory credential store, a local
// website and a fake clock. Member order matters: account_store is built from store, and the
// constructor body reads env and site.
class SignInWire : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  FakeWebsite site;
  weblink::test_support::RecordingOpener browser;
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>();
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Shared> shared;
  // Built on the same store that the constructor passes to Shared, so what a test writes directly,
  // what the account store keeps and what the commands read all meet in one place.
  std::shared_ptr<accounts::AccountStore> account_store =
      std::make_shared<accounts::AccountStore>(store);
  std::optional<command::CommandTable> table;

  SignInWire() {
    config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
    loaded.values.link_api_url = site.base_url();
    loaded.values.azure_client_id = "client-1";
    shared = std::make_shared<command::Shared>(loaded, weblink::test_support::test_client(), clock,
                                               store);
    // Microsoft and the skin services are played by the website stand-in,
    // which answers them with its unscripted 404.
    auto& ep = shared->endpoints;
    ep.ms_identity = ep.xbox_user_auth = ep.xbox_xsts = ep.minecraft_services = ep.mojang_profiles =
        ep.mojang_sessions = ep.mojang_textures = site.base_url();
    // Replaces reading the settings with the defaults, so the answers don't depend on a settings
    // file.
    shared->read_settings = [] { return settings_file::default_settings(); };
    command::register_shared(app, shared);
    // accounts_remove looks up this slot as well as the account store; without either one it would
    // answer that the launcher is not ready.
    app->manage(std::make_shared<weblink::PendingLinkSlot>());
    app->manage(account_store);
    table = command::test_support::made_table({commands(), weblink::commands(), skin::commands()},
                                              clock);
  }

  // Reads app at the time of the call, so a test that swaps the handle first checks its pins
  // against the new one.
  void check(const std::vector<weblink::test_support::WirePin>& pins) {
    weblink::test_support::expect_answers(*table, app, pins);
  }

  // Stores both halves of a link: the token in the credential store and the link file with the
  // account. The name saved here is "Web" while the site answers "Webnaam", so an answer with
  // "Webnaam" shows that the name came from the website.
  void link_on_website() {
    store.backend->put(std::string(weblink::kLinkTokenEntry), "link-token");
    ASSERT_TRUE(weblink::save_link_file(store, {"web-1", "Web", std::nullopt}).has_value());
  }

  // Stores everything a finished Microsoft sign-in leaves behind for these tests: session, refresh
  // token, identity and remembered account. It can be called again after a sign-in has ended, to
  // start a fresh one on the same fixture.
  void sign_in_microsoft() {
    auth::Session s{"at", 4'000'000'000, auth::Profile{kPlayer, "Steve", std::nullopt}, "2535"};
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(s)).has_value());
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt").has_value());
    auth::save_ms_identity(store, auth::MsIdentity{"Gamer", "2535", true});
    ASSERT_TRUE(account_store->remember_azure_account(s).has_value());
  }
};

// Being signed out is not an error: the commands answer null, an empty list or an empty link, and
// even removing an unknown account succeeds. Only accounts_set_active is refused, because there is
// no link through which to switch.
TEST_F(SignInWire, NobodySignedIn) {
  check({
      {"start_state", {}, R"({"loggedIn":false,"ms":null,"link":{"uuid":null,"name":null}})"},
      {"ms_status", {}, "null"},
      {"current_profile", {}, "null"},
      {"link_status", {}, R"({"uuid":null,"name":null})"},
      {"link_verify", {}, R"({"uuid":null,"name":null})"},
      {"link_poll", {}, R"({"uuid":null,"name":null})"},
      {"accounts_list", {}, "[]"},
      {"skin_of", {{"name", "Steve"}}, "null"},
      {"logout", {}, "null"},
      {"accounts_set_active", {{"uuid", "web-2"}}, "Niet gekoppeld.", base::ErrorKind::refused},
      {"accounts_remove", {{"uuid", "web-2"}}, "[]"},
      {"link_unlink", {}, R"({"uuid":null,"name":null})"},
  });
}

TEST_F(SignInWire, LinkedOnTheWebsite) {
  link_on_website();
  site.set(std::string(weblink::kAccountPath), Reply{200, R"({"uuid":"web-1","name":"Webnaam"})"});
  site.set(std::string(kWebsiteAccountsPath),
           Reply{200, R"({"accounts":[{"uuid":"web-1","name":"Webnaam","active":true},)"
                      R"({"uuid":"web-2","name":"Tweede","active":false}]})"});
  site.set(std::string(kWebsiteActivePath), Reply{200, "{}"});
  site.set(std::string(weblink::kLinkCreatePath),
           Reply{200, R"({"state":"st","secret":"s","code":"AB12","expiresIn":600,)"
                      R"("url":"/launcher/koppel?state=st"})"});
  const std::string list = R"([{"uuid":"web-1","name":"Webnaam","active":true},)"
                           R"({"uuid":"web-2","name":"Tweede","active":false}])";
  // The site sends a relative url, and the page must get it with the site's base address in front.
  // The secret from the site's reply must not appear in the answer.
  const std::string created = R"({"code":"AB12","expiresIn":600,"url":")" + site.base_url() +
                              R"(/launcher/koppel?state=st","browserOpened":true})";
  check({
      {"start_state",
       {},
       R"({"loggedIn":true,"ms":null,"link":{"uuid":"web-1","name":"Webnaam"}})"},
      {"current_profile", {}, R"({"id":"web-1","name":"Webnaam","skinUrl":null})"},
      {"link_verify", {}, R"({"uuid":"web-1","name":"Webnaam"})"},
      {"link_status", {}, R"({"uuid":"web-1","name":"Webnaam"})"},
      {"accounts_list", {}, list},
      {"accounts_set_active", {{"uuid", "web-1"}}, list},
      {"link_create", {{"add", true}}, created},
  });
  // From here on the site refuses the switch. Its own error text must reach the page as a refusal,
  // in place of the list that the same command gave above.
  site.set(std::string(kWebsiteActivePath), Reply{403, R"({"error":"Niet jouw account."})"});
  check({{"accounts_set_active",
          {{"uuid", "web-9"}},
          "Niet jouw account.",
          base::ErrorKind::refused}});
}

TEST_F(SignInWire, SignedInWithMicrosoft) {
  sign_in_microsoft();
  const std::string status =
      R"({"identity":{"gamertag":"Gamer","xuid":"2535","minecraftApproved":true},)"
      R"("profile":{"id":")" +
      std::string(kPlayer) + R"(","name":"Steve","skinUrl":null},"note":null})";
  const std::string account =
      R"([{"uuid":")" + std::string(kPlayer) + R"(","name":"Steve","active":true}])";
  // The uuid "elders" is unknown, and with a stored Microsoft account that gives not_found. With
  // nobody signed in, an unknown uuid is refused for lack of a link instead.
  check({
      {"ms_status", {}, status},
      {"start_state",
       {},
       (R"({"loggedIn":true,"ms":)" + status + R"(,"link":{"uuid":null,"name":null}})")},
      {"current_profile",
       {},
       (R"({"id":")" + std::string(kPlayer) + R"(","name":"Steve","skinUrl":null})")},
      {"accounts_list", {}, account},
      {"accounts_set_active", {{"uuid", kPlayer}}, account},
      {"accounts_set_active",
       {{"uuid", "elders"}},
       std::string(accounts::kNotStoredText),
       base::ErrorKind::not_found},
  });
}

// A refused refresh token ends the sign-in: the answer is signed out, the
// account is forgotten, and the page is told once, so it drops what it showed.
// A passing outage of the token service keeps the sign-in and tells nothing.
TEST_F(SignInWire, RefusedRefreshEndsTheSignInAndTellsThePage) {
  const std::string signed_out = R"({"loggedIn":false,"ms":null,"link":{"uuid":null,"name":null}})";
  // Asks the app again on each call, so the counts below include events sent since the last look.
  const auto expiries = [this] { return app->payloads("signin-expired"); };
  // Both commands go through the whole story on one fixture, so stored data and recorded events
  // carry over from the first pass to the second.
  for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
           {"start_state", signed_out}, {"ms_status", "null"}}) {
    SCOPED_TRACE(command);
    // The second pass starts with the first pass's event already recorded, so the checks compare
    // with this count and not with zero.
    const auto before = expiries().size();
    sign_in_microsoft();
    const std::string token_path = "/consumers/oauth2/v2.0/token";
    site.set(token_path, Reply{503, R"({"error":"temporarily_unavailable"})"});
    // Checks only that the command succeeds during the outage, not the text of its answer; the
    // next line checks that no expiry was reported.
    EXPECT_TRUE(weblink::test_support::call_command(*table, app, command, {}).ok);
    EXPECT_EQ(expiries().size(), before);

    site.set(token_path, Reply{400, R"({"error":"invalid_grant"})"});
    // The command under test has to come first, since its refused refresh is what clears the
    // sign-in. The two that follow show that the account and the profile are gone as well.
    check({{command, {}, answer}, {"accounts_list", {}, "[]"}, {"current_profile", {}, "null"}});
    // An ASSERT, because the next line calls back(), which needs at least one recorded event.
    ASSERT_EQ(expiries().size(), before + 1);
    EXPECT_TRUE(expiries().back().is_null());
    // Nothing is stored any more: nothing runs out again.
    check({{command, {}, answer}});
    // The count is still one above the start of this pass: the repeated call found no sign-in left
    // to end.
    EXPECT_EQ(expiries().size(), before + 1);
  }
}

// Before start-up has registered the account store, the commands that change
// or renew the sign-in answer that the launcher is not ready yet, whatever
// the credential store holds.
TEST_F(SignInWire, AccountCommandsWaitForTheAccountStore) {
  // Signs in through the fixture's own account_store, which works without being registered in an
  // app. This way there is real data that the commands below could damage.
  sign_in_microsoft();
  // A fresh handle drops the state the constructor registered. Only the shared part and the link
  // slot are put back, so accounts_remove gets past its first lookup and fails on the account
  // store.
  app = std::make_shared<testkit::FakeAppHandle>();
  command::register_shared(app, shared);
  app->manage(std::make_shared<weblink::PendingLinkSlot>());
  const std::string not_ready(command::kNoStateText);
  const auto busy = base::ErrorKind::busy;
  // current_profile and accounts_list are left out because they do not look up the account store.
  check({
      {"start_state", {}, not_ready, busy},
      {"ms_status", {}, not_ready, busy},
      {"logout", {}, not_ready, busy},
      {"accounts_set_active", {{"uuid", kPlayer}}, not_ready, busy},
      {"accounts_remove", {{"uuid", kPlayer}}, not_ready, busy},
  });
  // logout and accounts_remove were among the calls above, so a session and an account that are
  // still here show that the commands stopped before changing anything.
  EXPECT_TRUE(auth::load_session(store).has_value());
  EXPECT_EQ(accounts::load_azure_accounts().size(), 1u);
}

}  // namespace
}  // namespace signin
