/*
 * Tests the renewal of the sign-in against local services, with a fake clock and a store filled by
 * the fixture. Each test starts with a refresh token and an unapproved identity, and adds a
 * session where it needs one. refresh_microsoft is judged by the status it returns and by what
 * stays stored, session_for_play by when it sends a request and which error it gives. The services
 * remember the requests they have seen, so the counts add up within a test.
 */
#include "launcher/src/signin/ms/refresh.h"

#include <gtest/gtest.h>

#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "testing/fake_clock.h"

namespace signin::ms {
namespace {

using namespace test_support;

// The pattern for stored sessions; store_session puts in its own expires_at. The token "old-at"
// differs from the "mc-at" of a renewal, which shows which session came back.
const auth::Session kStored{"old-at", 1'700'000'000,
                            auth::Profile{kPlayerId, "Steve", std::nullopt}, "2535"};

class Refresh : public ServicesTest {
 protected:
  // In milliseconds, while expires_at is in seconds: the present is 1700000000 there, so a session
  // stored with 1 has long run out.
  testkit::FakeClock clock{1'700'000'000'000};
  // A copy of the table, so a test can change an address for its own calls without touching
  // `services`.
  endpoints::Endpoints ep = services.table();

  void SetUp() override {
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt-old").has_value());
    auth::save_ms_identity(store, auth::MsIdentity{"Gamer", "2535", false});
  }
  // Puts the session in two places, the session entry and the remembered accounts, so that both
  // know the same player.
  void store_session(std::uint64_t expires_at) {
    auth::Session s = kStored;
    s.expires_at = expires_at;
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(s)).has_value());
    ASSERT_TRUE(account_store->remember_azure_account(s).has_value());
  }
  // Nothing is expected to listen on port 1. Plain http to this computer passes
  // check_token_address, so the failure that follows is one of connection and not a refused
  // address.
  void point_token_endpoint_at_nothing() { ep.ms_identity = "http://127.0.0.1:1"; }
};

TEST_F(Refresh, SuccessReplacesTokenAndApproves) {
  store_session(1);
  auto status = refresh_microsoft("client-1", client, ep, *account_store, clock).status;
  ASSERT_TRUE(status.has_value());
  // SetUp stored the identity as not approved, so true can only come from this renewal.
  EXPECT_TRUE(status->identity.minecraft_approved);
  ASSERT_TRUE(status->profile.has_value());
  EXPECT_EQ(status->profile->skin_url, std::optional<std::string>("u1"));
  EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry),
            std::optional<std::string>("rt-new"));
  EXPECT_EQ(auth::load_session(store)->access_token, "mc-at");
  EXPECT_EQ(services.seen("token").at(0).body,
            "client_id=client-1&grant_type=refresh_token&refresh_token=rt-old&scope=XboxLive."
            "signin+offline_access");
}

TEST_F(Refresh, NothingConfiguredOrStoredMeansNoRequest) {
  EXPECT_FALSE(refresh_microsoft(" \t", client, ep, *account_store, clock).status.has_value());
  EXPECT_FALSE(refresh_microsoft("VUL_IN_AZURE_CLIENT_ID", client, ep, *account_store, clock)
                   .status.has_value());
  // The client id is good in the next call, so it is the missing token that stops it. `expired`
  // stays false because no service refused anything.
  auth::delete_secret(store, auth::kRefreshTokenEntry);
  const auto nothing_stored = refresh_microsoft("client-1", client, ep, *account_store, clock);
  EXPECT_FALSE(nothing_stored.status.has_value());
  EXPECT_FALSE(nothing_stored.expired);
  // Holds for all three calls above.
  EXPECT_TRUE(services.seen().empty());
}

TEST_F(Refresh, TokenEndpointRepliesDecideWhatHappens) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool answer;  // stored status (true) or none
    bool signed_out;
  };
  // The error code decides and not the HTTP status: server_error keeps the account even with 200,
  // and so does an outage with 503. A body that is not JSON gives no status but signs nobody out.
  // The last row has a token in its body and fails on the status 500 alone.
  const std::vector<Case> cases = {
      {"rejected", 400, R"({"error":"invalid_grant"})", false, true},
      {"interaction", 400, R"({"error":"interaction_required"})", false, true},
      {"passing outage", 503, R"({"error":"temporarily_unavailable"})", true, false},
      {"server error in 200", 200, R"({"error":"server_error"})", true, false},
      {"not json", 502, "<html>bad gateway</html>", false, false},
      {"status without error", 500, R"({"access_token":"x"})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two rows sign the account out, so each row has to fill the store again for itself.
    store.backend->reset();
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt-old").has_value());
    auth::save_ms_identity(store, auth::MsIdentity{"Gamer", "2535", false});
    store_session(1);
    services.set("token", c.status, c.body);
    auto [status, expired] = refresh_microsoft("client-1", client, ep, *account_store, clock);
    EXPECT_EQ(status.has_value(), c.answer);
    EXPECT_EQ(expired, c.signed_out);
    if (status) {
      EXPECT_EQ(status->identity.gamertag, "Gamer");
      EXPECT_EQ(status->profile->id, kPlayerId);
    }
    // Identity, session and refresh token go together: a rejected token removes all three, and the
    // other rows leave all three.
    EXPECT_EQ(auth::load_ms_identity(store).has_value(), !c.signed_out);
    EXPECT_EQ(auth::load_session(store).has_value(), !c.signed_out);
    EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry).has_value(), !c.signed_out);
  }
}

TEST_F(Refresh, UnreachableOrFailingServicesGiveTheStoredStatus) {
  point_token_endpoint_at_nothing();
  auto without_session = refresh_microsoft("client-1", client, ep, *account_store, clock).status;
  ASSERT_TRUE(without_session.has_value());
  // The identity from SetUp is enough for a status, but the profile comes from a session and none
  // is stored yet.
  EXPECT_FALSE(without_session->profile.has_value());
  store_session(1);
  auto with_session = refresh_microsoft("client-1", client, ep, *account_store, clock).status;
  ASSERT_TRUE(with_session.has_value());
  EXPECT_EQ(with_session->profile->name, "Steve");
  EXPECT_FALSE(with_session->identity.minecraft_approved);

  // A good refresh but Xbox down: the new refresh token is kept.
  services.reset();
  // `ep` is a copy, so it still points at the dead address until it is set back here.
  ep.ms_identity = services.base_url();
  services.set("xsts-mc", 401, R"({"XErr":2148916235})");
  auto xbox_down = refresh_microsoft("client-1", client, ep, *account_store, clock).status;
  ASSERT_TRUE(xbox_down.has_value());
  EXPECT_EQ(xbox_down->profile->name, "Steve");
  EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry),
            std::optional<std::string>("rt-new"));

  // No identity stored (and none learnt on the way): none.
  services.set("xsts-xbl", 500, "");
  // With this entry gone stored_status has nothing to build on, so even a failing service gives no
  // status.
  auth::delete_secret(store, auth::kMsIdentityEntry);
  EXPECT_FALSE(refresh_microsoft("client-1", client, ep, *account_store, clock).status.has_value());
}

TEST_F(Refresh, PlaySessionIsRenewedAtTheMargin) {
  // The same moment as the fixture's clock, in seconds.
  const std::uint64_t now = 1'700'000'000;
  config::LauncherConfig config;
  config.azure_client_id = "client-1";

  // One second more than the margin of 120, so the stored session is used and no request goes out.
  store_session(now + 121);
  auto kept = session_for_play(config, client, ep, *account_store, clock);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->access_token, "old-at");
  EXPECT_TRUE(services.seen().empty());

  // Exactly 120 seconds left is not more than the margin, so this one is renewed.
  store_session(now + 120);
  auto renewed = session_for_play(config, client, ep, *account_store, clock);
  ASSERT_TRUE(renewed.has_value()) << renewed.error();
  EXPECT_EQ(renewed->access_token, "mc-at");
  EXPECT_EQ(renewed->expires_at, now + 86400);
  EXPECT_EQ(services.seen("token").size(), 1u);

  // The clock moves on: the renewed one is good until 120 s before its end.
  clock.advance_ms((86400 - 121) * 1000LL);
  EXPECT_EQ(session_for_play(config, client, ep, *account_store, clock)->access_token, "mc-at");
  EXPECT_EQ(services.seen("token").size(), 1u);
  clock.advance_ms(1000);
  ASSERT_TRUE(session_for_play(config, client, ep, *account_store, clock).has_value());
  EXPECT_EQ(services.seen("token").size(), 2u);
}

TEST_F(Refresh, PlaySessionFailures) {
  config::LauncherConfig config;
  // Only a refused refresh token is told as the sign-in running out.
  int expiries = 0;
  // Reads the stored session again on each call, so that a sign-out in one play is seen by the
  // next.
  const auto play = [&] {
    return session_for_play(config, client, ep, *account_store, clock, auth::load_session(store),
                            [&] { ++expiries; });
  };
  // Already run out, so the plays below get past the stored session and reach the checks behind
  // it.
  store_session(1);
  config.azure_client_id = "VUL_IN_AZURE_CLIENT_ID";
  EXPECT_EQ(play().error().text(), kNoClientIdText);
  config.azure_client_id = "client-1";

  services.set("token", 503, R"({"error":"temporarily_unavailable"})");
  EXPECT_EQ(play().error().text(), kMicrosoftUnavailableText);
  EXPECT_TRUE(auth::load_session(store).has_value());

  services.set("token", 200, "nope");
  EXPECT_EQ(play().error().text(), http::kDecodeErrorText);
  // Three plays have failed by now, none of them on a rejected token.
  EXPECT_EQ(expiries, 0);

  services.set("token", 400, R"({"error":"invalid_grant"})");
  EXPECT_EQ(play().error().text(), kSessionExpiredText);
  EXPECT_EQ(expiries, 1);
  EXPECT_FALSE(auth::load_session(store).has_value());
  EXPECT_FALSE(auth::read_secret(store, auth::kRefreshTokenEntry).has_value());
  // The sign-out took the refresh token with it, so this play ends before any request and
  // `expired` does not run a second time.
  EXPECT_EQ(play().error().text(), kNotSignedInText);
  EXPECT_EQ(expiries, 1);

  point_token_endpoint_at_nothing();
  // Without a token the play would end as not signed in and would not reach the dead address.
  ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt").has_value());
  EXPECT_TRUE(session_for_play(config, client, ep, *account_store, clock)
                  .error()
                  .text()
                  .starts_with("geen verbinding met "));
}

}  // namespace
}  // namespace signin::ms
