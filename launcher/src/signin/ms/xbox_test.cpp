#include "launcher/src/signin/ms/xbox.h"

#include <gtest/gtest.h>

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

const json::Value kTokenReply =
    json::parse(R"({"access_token":"ms-at","refresh_token":"rt-new"})").value();

class XboxChain : public ServicesTest {
 protected:
  testkit::FakeClock clock{1'700'000'000'500};
  endpoints::Endpoints ep = services.table();

  base::Result<auth::Session> run(const json::Value& reply = kTokenReply) {
    return xbox_minecraft_sign_in(client, ep, reply, clock);
  }
};

TEST_F(XboxChain, FullChainStoresSessionTokenIdentityAndAccount) {
  auto session = run();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->access_token, "mc-at");
  EXPECT_EQ(session->expires_at, 1'700'000'000u + 86400u);
  EXPECT_EQ(session->profile.id, kPlayerId);
  EXPECT_EQ(session->profile.name, "Steve");
  EXPECT_EQ(session->profile.skin_url, std::optional<std::string>("u1"));
  EXPECT_EQ(session->xuid, "2535");

  EXPECT_EQ(auth::read_secret(auth::kRefreshTokenEntry), std::optional<std::string>("rt-new"));
  EXPECT_EQ(auth::read_secret(auth::kSessionEntry),
            std::optional<std::string>(auth::session_to_json(*session)));
  auto identity = auth::load_ms_identity();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->gamertag, "Gamer");
  EXPECT_EQ(identity->xuid, "2535");
  EXPECT_FALSE(identity->minecraft_approved);
  ASSERT_EQ(accounts::load_azure_accounts().size(), 1u);
  EXPECT_EQ(accounts::load_azure_accounts()[0].uuid, kPlayerId);

  // The wire forms the services expect.
  EXPECT_EQ(
      services.seen("user").at(0).body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-at","SiteName":"user.auth.xboxlive.com"},)"
      R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(services.seen("xsts-xbl").at(0).body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
            R"("RelyingParty":"http://xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(services.seen("login").at(0).body, R"({"identityToken":"XBL3.0 x=hash1;xsts-mc"})");
  EXPECT_EQ(services.seen("profile").at(0).authorization, "Bearer mc-at");

  auto status = finish_microsoft_sign_in(session);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->identity.minecraft_approved);
  EXPECT_EQ(status->identity.gamertag, "Gamer");
  EXPECT_TRUE(auth::load_ms_identity()->minecraft_approved);
}

struct FailCase {
  const char* name;
  const char* route;
  int status;
  std::string body;
  std::string error;  // exact, or a prefix when it ends with "*"
  bool cut = false;   // the body is cut off on the way
};

TEST_F(XboxChain, RefusalsAndBrokenRepliesFailWithTheirText) {
  const std::vector<FailCase> cases = {
      {"user not json", "user", 200, "<html>", "Xbox Live: *"},
      {"user no token", "user", 200, R"({"DisplayClaims":{}})", std::string(kXboxNoTokenText)},
      {"user 401 json", "user", 401, R"({"Token":"t"})",
       "Xbox Live: 127.0.0.1 weigerde het verzoek (HTTP 401)*"},
      {"xsts no profile", "xsts-mc", 401, R"({"XErr":2148916233})",
       "Dit Microsoft-account heeft geen Xbox-profiel. Maak er een aan op xbox.com en probeer "
       "opnieuw."},
      {"xsts country", "xsts-mc", 401, R"({"XErr":2148916235})",
       "Xbox Live is niet beschikbaar in jouw land."},
      {"xsts adult 36", "xsts-mc", 401, R"({"XErr":2148916236})",
       "Dit account moet eerst volwassen-verificatie doen op xbox.com."},
      {"xsts adult 37", "xsts-mc", 200, R"({"XErr":2148916237})",
       "Dit account moet eerst volwassen-verificatie doen op xbox.com."},
      {"xsts child", "xsts-mc", 401, R"({"XErr":2148916238})",
       "Dit is een kinderaccount; een ouder moet het toevoegen aan een Microsoft-gezin."},
      {"xsts other", "xsts-mc", 401, R"({"XErr":5})", "XSTS-fout 5"},
      {"xsts not json", "xsts-mc", 502, "bad gateway", "XSTS: *"},
      {"xsts no token", "xsts-mc", 200, R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})",
       std::string(kXstsNoTokenText)},
      {"xsts no hash", "xsts-mc", 200, R"({"Token":"t","DisplayClaims":{"xui":[{}]}})",
       std::string(kXstsNoHashText)},
      {"xsts 429", "xsts-mc", 429, R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":"h"}]}})",
       "XSTS: 127.0.0.1 weigerde het verzoek (HTTP 429)*"},
      {"login 403", "login", 403, R"({"access_token":"x"})", std::string(kMinecraftRefusedText)},
      {"login 401 json", "login", 401, R"({"access_token":"x"})",
       "Minecraft-login: 127.0.0.1 weigerde het verzoek (HTTP 401)*"},
      {"login not json", "login", 200, "nope", "Minecraft-login: *"},
      {"login no token", "login", 200, R"({"expires_in":5})", std::string(kMinecraftNoTokenText)},
      {"profile 404", "profile", 404, R"({"error":"NOT_FOUND"})", std::string(kNoJavaEditionText)},
      {"profile empty", "profile", 200, "{}", std::string(kNoJavaEditionText)},
      {"profile not json", "profile", 200, "x", std::string(http::kDecodeErrorText)},
      {"profile 500", "profile", 500, R"({"id":"x"})", "storing bij 127.0.0.1 (HTTP 500)*"},
      // A body that cannot be read keeps the step's name.
      {"user cut", "user", 200, R"({"Token":"xbl-token"})",
       "Xbox Live: antwoord van 127.0.0.1 brak af", true},
      {"xsts cut", "xsts-mc", 200, R"({"Token":"t"})", "XSTS: antwoord van 127.0.0.1 brak af",
       true},
      {"login cut", "login", 200, R"({"access_token":"x"})",
       "Minecraft-login: antwoord van 127.0.0.1 brak af", true},
      {"login 403 cut", "login", 403, R"({"error":"x"})", std::string(kMinecraftRefusedText), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.reset();
    auth::test_support::MemoryStore empty;
    ASSERT_TRUE(auth::write_secret(auth::kSessionEntry, "earlier").has_value());
    services.set(c.route, c.status, c.body, c.cut);
    auto result = run();
    ASSERT_FALSE(result.has_value());
    if (c.error.ends_with('*')) {
      EXPECT_TRUE(result.error().text().starts_with(c.error.substr(0, c.error.size() - 1)))
          << result.error();
    } else {
      EXPECT_EQ(result.error().text(), c.error);
    }
    // The new refresh token stays; the earlier session is not replaced.
    EXPECT_EQ(auth::read_secret(auth::kRefreshTokenEntry), std::optional<std::string>("rt-new"));
    EXPECT_EQ(auth::read_secret(auth::kSessionEntry), std::optional<std::string>("earlier"));
  }
}

TEST_F(XboxChain, TokenReplyWithoutAccessTokenStoresNothing) {
  auto result = run(json::parse(R"({"refresh_token":"rt-x"})").value());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), kNoMsTokenText);
  EXPECT_TRUE(store.backend->entries().empty());
  EXPECT_TRUE(services.seen().empty());

  // Without a refresh token in the reply the stored one of the same account stays.
  ASSERT_TRUE(auth::write_secret(auth::kSessionEntry,
                                 auth::session_to_json(auth::Session{
                                     "old", 1, auth::Profile{kPlayerId, "Steve", {}}, "2535"}))
                  .has_value());
  ASSERT_TRUE(auth::write_secret(auth::kRefreshTokenEntry, "rt-old").has_value());
  ASSERT_TRUE(run(json::parse(R"({"access_token":"a"})").value()).has_value());
  EXPECT_EQ(auth::read_secret(auth::kRefreshTokenEntry), std::optional<std::string>("rt-old"));
}

TEST_F(XboxChain, XErrThatIsNoNumberIsNoRefusal) {
  for (const char* xerr : {R"("2148916233")", "-5", "2148916233.5"}) {
    SCOPED_TRACE(xerr);
    services.set("xsts-mc", 200,
                 std::string(R"({"XErr":)") + xerr +
                     R"(,"Token":"xsts-mc","DisplayClaims":{"xui":[{"uhs":"h"}]}})");
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->xuid, "0");  // no xid in this reply
  }
}

TEST_F(XboxChain, LifetimeAndSkinReading) {
  struct Case {
    std::string login;
    std::uint64_t lifetime;
  };
  const std::vector<Case> lifetimes = {
      {R"({"access_token":"a"})", 86400},
      {R"({"access_token":"a","expires_in":-5})", 86400},
      {R"({"access_token":"a","expires_in":1.5})", 86400},
      {R"({"access_token":"a","expires_in":60})", 60},
      {R"({"access_token":"a","expires_in":18446744073709551615})",
       9223372036854775807ULL - 1'700'000'000ULL},
  };
  for (const auto& c : lifetimes) {
    SCOPED_TRACE(c.login);
    services.set("login", 200, c.login);
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->expires_at, 1'700'000'000ULL + c.lifetime);
  }

  const std::vector<std::pair<std::string, std::optional<std::string>>> skins = {
      {R"([{"state":"ACTIVE","url":"a"},{"state":"ACTIVE","url":"b"}])", "a"},
      {R"([{"state":"INACTIVE","url":"a"}])", std::nullopt},
      {R"([])", std::nullopt},
      {R"([{"state":"ACTIVE"},{"state":"ACTIVE","url":"b"}])", std::nullopt},
      {R"([{"state":"ACTIVE","url":""}])", ""},
  };
  for (const auto& [array, expected] : skins) {
    SCOPED_TRACE(array);
    services.set("profile", 200, R"({"id":")" + kPlayerId + R"(","skins":)" + array + "}");
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->profile.skin_url, expected);
    EXPECT_EQ(result->profile.name, "");
  }
}

TEST_F(XboxChain, GamertagStepIsBestEffort) {
  services.set("xsts-xbl", 500, "down");
  auto session = run();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_FALSE(auth::load_ms_identity().has_value());
  auto status = finish_microsoft_sign_in(session);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->identity.gamertag, "Steve");
  EXPECT_EQ(status->identity.xuid, "2535");
  EXPECT_TRUE(status->identity.minecraft_approved);
  ASSERT_TRUE(status->profile.has_value());
  EXPECT_EQ(status->profile->id, kPlayerId);

  EXPECT_EQ(finish_microsoft_sign_in(base::fail(base::ErrorKind::other, "kapot")).error().text(),
            "kapot");
}

TEST_F(XboxChain, TokensGoOnlyToSecureAddressesAndFollowNoRedirects) {
  ep.xbox_user_auth = "http://example.invalid";
  auto refused = run();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("(alleen https)"), std::string::npos) << refused.error();

  // A redirect elsewhere is not followed: the 3xx counts as a failed reply.
  testkit::FakeHttpServer elsewhere;
  elsewhere.server().Post("/user/authenticate", [](const auto&, auto& res) {
    res.status = 307;
    res.set_header("Location", "http://127.0.0.1:1/steal");
    res.set_content("{}", "application/json");
  });
  elsewhere.start();
  ep.xbox_user_auth = elsewhere.base_url();
  auto redirected = run();
  ASSERT_FALSE(redirected.has_value());
  EXPECT_TRUE(redirected.error().text().starts_with("Xbox Live: ")) << redirected.error();
}

// A token no service would send, at any hop, is refused with the hop's name
// before it is stored or sent on; one at the limit goes on.
TEST_F(XboxChain, OversizedTokensAreRefused) {
  const std::string big(kMaxTokenBytes + 1, 'X');
  const std::string at_limit(kMaxTokenBytes, 'Y');
  auto reply_with = [](std::string key, const std::string& value) {
    json::Value reply = kTokenReply;
    reply[key] = value;
    return reply;
  };
  struct Case {
    std::string name;
    json::Value token_reply;
    std::string route;  // empty: the services answer as usual
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Microsoft access token", reply_with("access_token", big), "", "",
       token_too_long_text("Microsoft")},
      {"Microsoft refresh token", reply_with("refresh_token", big), "", "",
       token_too_long_text("Microsoft")},
      {"Xbox Live token", kTokenReply, "user", R"({"Token":")" + big + R"("})",
       token_too_long_text("Xbox Live")},
      {"XSTS token", kTokenReply, "xsts-mc",
       R"({"Token":")" + big + R"(","DisplayClaims":{"xui":[{"uhs":"h"}]}})",
       token_too_long_text("XSTS")},
      {"user hash", kTokenReply, "xsts-mc",
       R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":")" + big + R"("}]}})",
       token_too_long_text("XSTS")},
      {"Xbox user id", kTokenReply, "xsts-mc",
       R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":"h","xid":")" + big + R"("}]}})",
       profile_too_large_text("XSTS")},
      {"Minecraft token", kTokenReply, "login", R"({"access_token":")" + big + R"("})",
       token_too_long_text("Minecraft")},
      {"profile name", kTokenReply, "profile",
       R"({"id":")" + kPlayerId + R"(","name":")" + big + R"("})",
       profile_too_large_text("Minecraft")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.reset();
    auth::test_support::MemoryStore empty;
    ASSERT_TRUE(auth::write_secret(auth::kSessionEntry, "earlier").has_value());
    if (!c.route.empty()) services.set(c.route, 200, c.body);
    auto result = run(c.token_reply);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(auth::read_secret(auth::kSessionEntry), std::optional<std::string>("earlier"));
    for (const auto& [entry, value] : empty.backend->entries())
      EXPECT_EQ(value.find("XXXXXXXXXX"), std::string::npos) << entry;
    // A refused Microsoft reply goes no further.
    if (c.route.empty()) {
      EXPECT_TRUE(services.seen().empty());
    }
  }

  // An oversized gamertag in the best-effort step is passed over.
  services.reset();
  services.set("xsts-xbl", 200,
               R"({"Token":"x","DisplayClaims":{"xui":[{"gtg":")" + big + R"(","xid":"1"}]}})");
  services.set("user", 200, R"({"Token":")" + at_limit + R"("})");
  auto session = run();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_NE(services.seen("xsts-mc").at(0).body.find(at_limit), std::string::npos);
  EXPECT_FALSE(auth::load_ms_identity().has_value());
}

TEST(TokenAddress, HttpsOrLoopbackHttpOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://user.auth.example/x", true},
      {"HTTPS://user.auth.example", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:9", true},
      {"http://user.auth.example/x", false},
      {"http://127.0.0.1.example/x", false},
      // Looks like loopback, but the host is after the "@".
      {"http://127.0.0.1:1@user.auth.example/x", false},
      {"http://localhost:@user.auth.example", false},
      {"ftp://127.0.0.1/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_token_address(c.url).has_value(), c.allowed);
  }
}

TEST(XstsText, Codes) {
  EXPECT_EQ(xsts_error_text(2148916235ULL), "Xbox Live is niet beschikbaar in jouw land.");
  EXPECT_EQ(xsts_error_text(0), "XSTS-fout 0");
}

}  // namespace
}  // namespace signin::ms
