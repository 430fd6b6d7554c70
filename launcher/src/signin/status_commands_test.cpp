/*
 * Exercises the commands for who is signed in against fake services, and compares the JSON text
 * that the page would receive. The fixture points the skin look-ups at a server that answers 404
 * and replaces the website check with a counting lambda, so a test can tell whether a request was
 * made as well as what was answered. Sign-ins are prepared by writing secrets and the link file
 * directly, and the commands then read them back. Later steps in a test build on what earlier ones
 * left stored, so their order matters.
 */
#include "launcher/src/signin/status_commands.h"

#include <gtest/gtest.h>

#include "base/async/runtime.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/command/answer_text.h"
#include "launcher/src/command/command.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"

namespace signin {
namespace {

using command::test_support::answer_text;

using namespace ms::test_support;

// The endpoints table is shared by the process: SetUp swaps in the fake addresses and TearDown
// must put the old table back, or later tests would talk to a server that is gone.
class StatusCommands : public ServicesTest {
 protected:
  testkit::FakeHttpServer skins;  // answers nothing useful: every skin look-up fails
  // Atomic because the handler that counts runs on the server's side while the test reads the
  // number.
  std::atomic<int> skin_requests{0};
  // Taken while the fixture is constructed, which is before SetUp replaces the table.
  endpoints::Endpoints before = endpoints::get();
  config::LauncherConfig config;
  int link_checks = 0;
  auth::LinkInfo link_answer;
  // Expects the address with its surrounding spaces, so start_state has to hand over linkApiUrl
  // exactly as configured. It only returns link_answer and writes nothing, so the stored link
  // record changes only through start_state itself.
  LinkRefresher refresher = [this](const http::Client&, std::string_view url) {
    ++link_checks;
    EXPECT_EQ(url, " https://site.example/ ");
    return link_answer;
  };

  void SetUp() override {
    skins.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++skin_requests;
      res.status = 404;
    });
    skins.start();
    auto table = endpoints::get();
    // All three services lead to the same 404 server, so a skin look-up ends at its first request
    // and adds one to skin_requests.
    table.mojang_profiles = table.mojang_sessions = table.mojang_textures = skins.base_url();
    endpoints::set_for_test(table);
    config.azure_client_id = "client-1";
    config.link_api_url = " https://site.example/ ";
  }
  void TearDown() override { endpoints::set_for_test(before); }

  // Stores what a finished sign-in leaves behind: session, refresh token and identity. A failing
  // ASSERT returns from this helper only; the calling test would carry on.
  void sign_in_stored() {
    auth::Session s{"at", 1, auth::Profile{kPlayerId, "Steve", "https://textures/skin"}, "2535"};
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(s)).has_value());
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt").has_value());
    auth::save_ms_identity(store, auth::MsIdentity{"Gamer", "2535", true});
  }
  std::string log() { return testkit::read_text(paths::logs_dir() / "launcher.log"); }
};

// Everything for a Microsoft sign-in is stored, yet with this client id no service is called and
// ms is null. That leaves the link, which has a uuid but no token and so does not count as signed
// in.
TEST_F(StatusCommands, StartStateWithoutMicrosoftOrLink) {
  config.azure_client_id = "VUL_IN_AZURE_CLIENT_ID";
  sign_in_stored();
  ASSERT_TRUE(weblink::save_link_file(store, {"uuid-1", "Web", std::nullopt}).has_value());
  auto reply = start_state(config, client, endpoints::get(), *account_store, base::system_clock(),
                           refresher);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(answer_text(reply), R"({"loggedIn":false,"ms":null,"link":{"uuid":null,"name":null}})");
  EXPECT_TRUE(services.seen().empty());
  // Without a link token there is nothing to check with the website, so the refresher is not
  // called.
  EXPECT_EQ(link_checks, 0);
  // A link record without its token is cleared, with a line in the log.
  auto stored = weblink::load_link_file();
  EXPECT_FALSE(stored.uuid.has_value());
  EXPECT_FALSE(stored.name.has_value());
  EXPECT_NE(log().find("] koppeling: uuid zonder token, opgeruimd\n"), std::string::npos);
}

// Three starts in a row on the same store: Microsoft alone, the link alone, then neither. Either
// of the first two is enough for loggedIn.
TEST_F(StatusCommands, StartStateWithMicrosoftAndLink) {
  sign_in_stored();
  ASSERT_TRUE(auth::write_secret(store, weblink::kLinkTokenEntry, "link-token").has_value());
  ASSERT_TRUE(weblink::save_link_file(store, {"uuid-1", "Web", std::nullopt}).has_value());

  // The refreshed record has no uuid; Microsoft alone signs the player in.
  auto reply = start_state(config, client, endpoints::get(), *account_store, base::system_clock(),
                           refresher);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->logged_in);
  ASSERT_TRUE(reply->ms.has_value());
  EXPECT_TRUE(reply->ms->identity.minecraft_approved);
  EXPECT_FALSE(reply->link.uuid || reply->link.name);
  // One check, made because a link token is stored and the address is not blank.
  EXPECT_EQ(link_checks, 1);

  // Microsoft refuses the refresh token; the link alone signs the player in.
  services.set("token", 400, R"({"error":"invalid_grant"})");
  // Written again so that this start has a token to be refused, whatever the first start left in
  // the store.
  ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt").has_value());
  link_answer = auth::LinkInfo{"uuid-1", "Web"};
  reply = start_state(config, client, endpoints::get(), *account_store, base::system_clock(),
                      refresher);
  EXPECT_EQ(answer_text(reply),
            R"({"loggedIn":true,"ms":null,"link":{"uuid":"uuid-1","name":"Web"}})");

  // A blank website address: no check, the record stays as it is.
  config.link_api_url = "  ";
  // The refusal in the previous start signed the account out, so ms stays null, and without a
  // website check the link does not sign the player in either.
  reply = start_state(config, client, endpoints::get(), *account_store, base::system_clock(),
                      refresher);
  EXPECT_EQ(answer_text(reply), R"({"loggedIn":false,"ms":null,"link":{"uuid":null,"name":null}})");
  // Still the two checks of the earlier starts.
  EXPECT_EQ(link_checks, 2);
  EXPECT_EQ(weblink::load_link_file().uuid, std::optional<std::string>("uuid-1"));
}

// With the store unreachable, a missing token cannot be told from one that cannot be read.
// Clearing the record here would unlink a player over a passing fault, so the uuid has to survive.
TEST_F(StatusCommands, StartStateKeepsTheLinkWhenTheStoreIsUnreachable) {
  ASSERT_TRUE(weblink::save_link_file(store, {"uuid-1", "Web", std::nullopt}).has_value());
  store.backend->set_unavailable(true);
  auto reply = start_state(config, client, endpoints::get(), *account_store, base::system_clock(),
                           refresher);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->logged_in);
  store.backend->set_unavailable(false);
  EXPECT_EQ(weblink::load_link_file().uuid, std::optional<std::string>("uuid-1"));
}

// Covers the status with nothing stored, with a stored sign-in, and the removal of all three
// secrets by logout.
TEST_F(StatusCommands, MsStatusAndLogout) {
  EXPECT_EQ(answer_text(
                ms_status(config, client, endpoints::get(), *account_store, base::system_clock())),
            "null");
  sign_in_stored();
  auto status = ms_status(config, client, endpoints::get(), *account_store, base::system_clock());
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(status->value && status->value->profile);
  EXPECT_EQ(status->value->profile->name, "Steve");

  EXPECT_EQ(answer_text(logout(*account_store)), "null");
  EXPECT_FALSE(auth::read_secret(store, auth::kSessionEntry).has_value());
  EXPECT_FALSE(auth::read_secret(store, auth::kRefreshTokenEntry).has_value());
  EXPECT_FALSE(auth::read_secret(store, auth::kMsIdentityEntry).has_value());
  EXPECT_EQ(answer_text(logout(*account_store)), "null");  // nothing stored: still null
}

// Sources are added one at a time and the earlier ones stay stored, so each answer also shows
// which source goes first: the link before the Xbox identity, and the session before both in this
// auth mode.
TEST_F(StatusCommands, CurrentProfileSources) {
  EXPECT_EQ(answer_text(current_profile(config, settings_file::default_settings(), client,
                                        endpoints::get(), store, base::system_clock())),
            "null");

  // Only the Xbox identity.
  auth::save_ms_identity(store, auth::MsIdentity{"Gamer", "2535", false});
  EXPECT_EQ(answer_text(current_profile(config, settings_file::default_settings(), client,
                                        endpoints::get(), store, base::system_clock())),
            R"({"id":"2535","name":"Gamer","skinUrl":null})");
  // The look-up for "Gamer" was tried once and failed, hence the null skinUrl.
  EXPECT_EQ(skin_requests.load(), 1);

  // A website link without a name: no skin look-up.
  ASSERT_TRUE(weblink::save_link_file(store, {"uuid-1", std::nullopt, std::nullopt}).has_value());
  EXPECT_EQ(answer_text(current_profile(config, settings_file::default_settings(), client,
                                        endpoints::get(), store, base::system_clock())),
            R"({"id":"uuid-1","name":"","skinUrl":null})");
  // The missing name becomes an empty string in the card, and the count has not moved.
  EXPECT_EQ(skin_requests.load(), 1);

  // Own sign-in with a session: its profile, and its stored skin when the look-up fails.
  config.auth_mode = "own-azure";
  sign_in_stored();
  EXPECT_EQ(answer_text(current_profile(config, settings_file::default_settings(), client,
                                        endpoints::get(), store, base::system_clock())),
            R"({"id":")" + kPlayerId + R"(","name":"Steve","skinUrl":"https://textures/skin"})");
  // The look-up for "Steve" is the second request. It fails too, so the address kept in the
  // session's profile is answered unchanged instead of a data URL.
  EXPECT_EQ(skin_requests.load(), 2);
}

// Plays the browser's part by hand: one sign-in that is completed and one whose window is closed.
TEST_F(StatusCommands, BrowserLoginAnswersTheNewStatus) {
  auto app = std::make_shared<testkit::FakeAppHandle>();
  auto host = std::make_shared<FakeWindowHost>();
  app->manage<webshell::signin::SigninWindowHost>(host);
  std::atomic<int> revealed{0};
  ms::SignInContext ctx{app,
                        "client-1",
                        client,
                        endpoints::get(),
                        account_store,
                        [&] { ++revealed; },
                        base::system_clock()};
  // browser_login waits for the window to report back, so it runs on the runtime while this thread
  // pumps the app and acts as the user.
  auto answer = async::Runtime::shared().run([ctx] { return browser_login(ctx); });
  ASSERT_TRUE(pump_until(*app, [&] { return host->window().has_value(); }));
  auto window = *host->window();
  // The state value is copied from the address the window was opened with, so the redirect belongs
  // to this very sign-in.
  window.on_navigation(ms::redirect_address(endpoints::get()) +
                       "?code=c&state=" + state_of(window.url));
  auto reply = answer.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(answer_text(reply),
            R"({"identity":{"gamertag":"Gamer","xuid":"2535","minecraftApproved":true},)"
            R"("profile":{"id":")" +
                kPlayerId + R"(","name":"Steve","skinUrl":"u1"},"note":null})");
  EXPECT_EQ(revealed.load(), 1);

  auto cancelled = async::Runtime::shared().run([ctx] { return browser_login(ctx); });
  ASSERT_TRUE(pump_until(*app, [&] { return host->window().has_value(); }));
  host->close("mslogin");
  // Closing the window ends the wait with the cancelled text. No code arrived, so the main window
  // is not revealed a second time.
  EXPECT_EQ(cancelled.get().error().text(), ms::kCancelledText);
  EXPECT_EQ(revealed.load(), 1);
}

}  // namespace
}  // namespace signin
