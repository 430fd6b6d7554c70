// The whole chain, from a token reply to the stored session: the hops in
// their order and what the sign-in keeps of them, also when one fails.
#include "launcher/src/signin/ms/xbox.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "launcher/src/signin/ms/service_call.h"
#include "testing/fake_clock.h"

namespace signin::ms {
namespace {

using namespace test_support;
namespace json = base::json;

// The default reply for run(). The tests look for "rt-new" under the refresh token entry to see
// that this reply's token was stored.
const json::Value kTokenReply =
    json::parse(R"({"access_token":"ms-at","refresh_token":"rt-new"})").value();

class XboxChain : public ServicesTest {
 protected:
  // The clock counts milliseconds while expires_at counts seconds. The extra 500 ms show that the
  // fraction is cut off: 1'700'000'000'500 becomes 1'700'000'000, where rounding up would give
  // 1'700'000'001.
  testkit::FakeClock clock{1'700'000'000'500};
  endpoints::Endpoints ep = services.table();

  // Runs the chain against the fake services. The result is handed back unchecked, so a test can
  // look at either the session or the error.
  base::Result<auth::Session> run(const json::Value& reply = kTokenReply) {
    return xbox_minecraft_sign_in(client, ep, *account_store, reply, clock);
  }
  // The paths in the order they were requested. Comparing the whole list also catches a hop that
  // is repeated or asked too early.
  std::vector<std::string> routes_asked() {
    std::vector<std::string> out;
    for (const auto& s : services.seen()) out.push_back(s.path);
    return out;
  }
};

TEST_F(XboxChain, FullChainStoresSessionTokenIdentityAndAccount) {
  auto session = run();
  // An ASSERT, since the lines below dereference the session.
  ASSERT_TRUE(session.has_value()) << session.error().text();
  EXPECT_EQ(routes_asked(),
            (std::vector<std::string>{"user", "xsts-xbl", "xsts-mc", "login", "profile"}));
  EXPECT_EQ(session->access_token, "mc-at");
  // The clock's whole seconds plus the lifetime of one day, 86400 seconds.
  EXPECT_EQ(session->expires_at, 1'700'000'000u + 86400u);
  EXPECT_EQ(session->profile.id, kPlayerId);
  EXPECT_EQ(session->profile.name, "Steve");
  EXPECT_EQ(session->profile.skin_url, std::optional<std::string>("u1"));
  EXPECT_EQ(session->xuid, "2535");

  EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry),
            std::optional<std::string>("rt-new"));
  // The stored text must equal the serialised form of the returned session, so what the caller
  // gets and what is kept cannot differ.
  EXPECT_EQ(auth::read_secret(store, auth::kSessionEntry),
            std::optional<std::string>(auth::session_to_json(*session)));
  auto identity = auth::load_ms_identity(store);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->gamertag, "Gamer");
  EXPECT_EQ(identity->xuid, "2535");
  // The chain alone does not approve the identity. The flag turns true in finish_microsoft_sign_in
  // below.
  EXPECT_FALSE(identity->minecraft_approved);
  ASSERT_EQ(accounts::load_azure_accounts().size(), 1u);
  EXPECT_EQ(accounts::load_azure_accounts()[0].uuid, kPlayerId);
  // The refresh token is kept twice: as the current one, checked above, and under the account's
  // own id.
  EXPECT_EQ(auth::read_secret(store, "refresh_token:" + kPlayerId),
            std::optional<std::string>("rt-new"));

  // Takes the whole result of run(), not just the session, so a failed sign-in can be passed in as
  // well. It returns the approved identity and also writes the approval to the store.
  auto status = finish_microsoft_sign_in(store, session);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->identity.minecraft_approved);
  EXPECT_EQ(status->identity.gamertag, "Gamer");
  EXPECT_TRUE(auth::load_ms_identity(store)->minecraft_approved);

  // A second sign-in keeps the approval the identity already has.
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(auth::load_ms_identity(store)->minecraft_approved);
}

// A hop that fails ends the chain with its text: the hops after it are not
// asked, the new refresh token stays, the earlier session is not replaced
// and nothing of an oversized value is stored.
TEST_F(XboxChain, AFailingHopEndsTheChain) {
  // One byte over the limit, the smallest value that has to be refused.
  const std::string big(kMaxTokenBytes + 1, 'X');
  struct Case {
    const char* route;
    int status;
    std::string body;
    std::string error;
    std::vector<std::string> asked;
  };
  // Each `asked` list ends with the route that fails, which is how a test sees that no later hop
  // ran. Both `user` cases answer 200: the first lacks the token, the second has one that is too
  // long. The two `profile` cases likewise separate a refusing status from a good status with an
  // oversized name.
  const std::vector<Case> cases = {
      {"user", 200, R"({"DisplayClaims":{}})", std::string(kXboxNoTokenText), {"user"}},
      {"user", 200, R"({"Token":")" + big + R"("})", token_too_long_text("Xbox Live"), {"user"}},
      {"xsts-mc",
       401,
       R"({"XErr":2148916235})",
       "Xbox Live is niet beschikbaar in jouw land.",
       {"user", "xsts-xbl", "xsts-mc"}},
      {"login",
       403,
       "{}",
       std::string(kMinecraftRefusedText),
       {"user", "xsts-xbl", "xsts-mc", "login"}},
      {"profile",
       404,
       "{}",
       std::string(kNoJavaEditionText),
       {"user", "xsts-xbl", "xsts-mc", "login", "profile"}},
      {"profile",
       200,
       R"({"id":")" + kPlayerId + R"(","name":")" + big + R"("})",
       profile_too_large_text("Minecraft"),
       {"user", "xsts-xbl", "xsts-mc", "login", "profile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Both fakes start afresh for each case, because the route list and the store contents are
    // compared as a whole further down. The case's own reply is set after the reset.
    services.reset();
    store.backend->reset();
    // A plain marker instead of a real session: any write to this entry would change it.
    ASSERT_TRUE(auth::write_secret(store, auth::kSessionEntry, "earlier").has_value());
    services.set(c.route, c.status, c.body);
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(routes_asked(), c.asked);
    // This holds even when `user`, the first hop, fails, so the refresh token has to be written
    // before any hop is asked.
    EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry),
              std::optional<std::string>("rt-new"));
    EXPECT_EQ(auth::read_secret(store, auth::kSessionEntry), std::optional<std::string>("earlier"));
    EXPECT_TRUE(accounts::load_azure_accounts().empty());
    // Ten X's in a row are enough to find a shortened piece of the oversized value too, not only
    // the full one.
    for (const auto& [entry, value] : store.backend->entries())
      EXPECT_EQ(value.find("XXXXXXXXXX"), std::string::npos) << entry;
    // The identity XSTS named is kept once its hop has run.
    EXPECT_EQ(auth::load_ms_identity(store).has_value(), c.asked.size() > 1);
  }
}

// The access token is checked before anything is written: "rt-x" by itself is a usable refresh
// token and is still not kept.
TEST_F(XboxChain, TokenReplyWithoutAccessTokenStoresNothing) {
  auto result = run(json::parse(R"({"refresh_token":"rt-x"})").value());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), kNoMsTokenText);
  EXPECT_TRUE(store.backend->entries().empty());
  EXPECT_TRUE(services.seen().empty());

  // An oversized refresh token is not stored either.
  auto oversized = run(json::parse(R"({"access_token":"a","refresh_token":")" +
                                   std::string(kMaxTokenBytes + 1, 'X') + R"("})")
                           .value());
  ASSERT_FALSE(oversized.has_value());
  // The access token "a" is short enough, but one oversized token refuses the whole reply before
  // the first request.
  EXPECT_EQ(oversized.error().text(), token_too_long_text("Microsoft"));
  EXPECT_TRUE(store.backend->entries().empty());
  EXPECT_TRUE(services.seen().empty());

  // Without a refresh token in the reply the stored one of the same account stays.
  ASSERT_TRUE(auth::write_secret(store, auth::kSessionEntry,
                                 auth::session_to_json(auth::Session{
                                     "old", 1, auth::Profile{kPlayerId, "Steve", {}}, "2535"}))
                  .has_value());
  // The stored session above carries kPlayerId, the id the profile hop also returns. That match is
  // why "rt-old" may stay with the new session.
  ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt-old").has_value());
  ASSERT_TRUE(run(json::parse(R"({"access_token":"a"})").value()).has_value());
  EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry),
            std::optional<std::string>("rt-old"));
}

// The chain uses the store ahead of its first request, so a store that cannot be reached ends the
// sign-in before any service is asked. The "sleutelbos: " prefix shows that the error comes from
// the credential store.
TEST_F(XboxChain, AStoreThatRefusesEndsTheChain) {
  store.backend->set_unavailable(true);
  auto before_any_request = run();
  store.backend->set_unavailable(false);
  ASSERT_FALSE(before_any_request.has_value());
  EXPECT_TRUE(before_any_request.error().text().starts_with("sleutelbos: "))
      << before_any_request.error().text();
  EXPECT_TRUE(services.seen().empty());
}

TEST_F(XboxChain, ExpiryIsTheClockPlusTheLifetimeNeverWrapping) {
  services.set("login", 200, R"({"access_token":"a","expires_in":60})");
  EXPECT_EQ(run().value().expires_at, 1'700'000'060u);
  // This lifetime is the largest 64-bit unsigned number. A plain addition would wrap to
  // 1'699'999'999, just before the present; the result is held at the largest signed 64-bit value
  // instead.
  services.set("login", 200, R"({"access_token":"a","expires_in":18446744073709551615})");
  EXPECT_EQ(run().value().expires_at,
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// The xsts-xbl hop only serves the identity, so its failure leaves the session intact and no
// identity stored. finish_microsoft_sign_in then fills the gap from the session: the profile name
// "Steve" serves as gamertag, next to the session's xuid.
TEST_F(XboxChain, GamertagHopIsBestEffort) {
  services.set("xsts-xbl", 500, "down");
  auto session = run();
  ASSERT_TRUE(session.has_value()) << session.error().text();
  EXPECT_FALSE(auth::load_ms_identity(store).has_value());
  auto status = finish_microsoft_sign_in(store, session);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->identity.gamertag, "Steve");
  EXPECT_EQ(status->identity.xuid, "2535");
  EXPECT_TRUE(status->identity.minecraft_approved);
  ASSERT_TRUE(status->profile.has_value());
  EXPECT_EQ(status->profile->id, kPlayerId);

  // An error passed in comes out with its text unchanged.
  EXPECT_EQ(
      finish_microsoft_sign_in(store, base::fail(base::ErrorKind::other, "kapot")).error().text(),
      "kapot");
}

}  // namespace
}  // namespace signin::ms
