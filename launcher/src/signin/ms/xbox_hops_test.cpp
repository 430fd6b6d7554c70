// Each hop alone against the fake services: what it sends, what it reads
// back, and every way its service can let it down.
#include "launcher/src/signin/ms/xbox_hops.h"

#include <gtest/gtest.h>

#include "base/result/result.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "launcher/src/signin/ms/service_call.h"
#include "testing/fake_http_server.h"

namespace signin::ms {
namespace {

using namespace test_support;
namespace json = base::json;

// One byte over the limit, which has to be refused; kAtLimit is exactly the limit and has to pass.
// Together they pin the boundary.
const std::string kBig(kMaxTokenBytes + 1, 'X');
const std::string kAtLimit(kMaxTokenBytes, 'Y');

// What the hop before each hop yields with the fake services' good replies.
const MicrosoftTokens kMicrosoft{"ms-at", "rt-new"};
const XboxUserToken kUser{"xbl-token"};
// These values reappear in the login body the test expects, "XBL3.0 x=hash1;xsts-mc", so changing
// one here means changing it there.
const XstsToken kXsts{"xsts-mc", "hash1", "2535"};
const MinecraftToken kMinecraft{"mc-at", 86400};

// One way a service lets its hop down: the route's reply and the hop's text,
// exact or, ending in "*", its beginning.
struct Failure {
  const char* name;
  int status;
  std::string body;
  std::string error;
  // Last and defaulted, so rows with a complete body can leave it out.
  bool cut = false;  // the body is cut off on the way
};

// Gives each test a client, the fake services and its own copy of the endpoint table, so a test
// can point one hop at another address by changing `ep`.
class Hops : public ServicesTest {
 protected:
  endpoints::Endpoints ep = services.table();

  // Runs `hop` once per case with `route` answering as the case says; each
  // fails with the case's text and asks its service once.
  template <class Hop>
  void expect_failures(const std::string& route, const std::vector<Failure>& cases, Hop hop) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Clears what the previous case left behind, so the request count at the end of the loop
      // belongs to this case alone.
      services.reset();
      services.set(route, c.status, c.body, c.cut);
      auto result = hop();
      // A hop that unexpectedly succeeds ends this helper at once, since there is no error to
      // read; the remaining cases are then not run.
      ASSERT_FALSE(result.has_value());
      const std::string text = result.error().text();
      if (c.error.ends_with('*')) {
        // "Xbox Live: *" loses its star and the text must start with "Xbox Live: ". This suits
        // errors whose tail comes from the JSON reader or the client.
        EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - 1))) << text;
      } else {
        EXPECT_EQ(text, c.error);
      }
      // Exactly one request also shows that a hop does not retry, not even after a 429, 500 or
      // 502.
      EXPECT_EQ(services.seen().size(), 1u);
    }
  }
};

// This step sends nothing, so it runs without the fake services and feeds parsed JSON straight in.
TEST(MicrosoftTokensHop, ReadsTheTokenReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> refresh;  // when it succeeds
    std::string error;                   // empty: it succeeds with "a"
  };
  // A refresh token of the wrong type is treated as absent, whereas a wrong access token fails the
  // step. The oversized rows splice kBig between two raw strings, so the reply stays valid JSON
  // and only the length can be the cause.
  const std::vector<Case> cases = {
      {"both tokens", R"({"access_token":"a","refresh_token":"r"})", "r", ""},
      {"no refresh token: none", R"({"access_token":"a"})", std::nullopt, ""},
      {"a refresh token that is no text", R"({"access_token":"a","refresh_token":5})", std::nullopt,
       ""},
      {"no access token, even with a refresh token", R"({"refresh_token":"r"})", std::nullopt,
       std::string(kNoMsTokenText)},
      {"an access token that is no text", R"({"access_token":1})", std::nullopt,
       std::string(kNoMsTokenText)},
      {"not an object", R"(["a"])", std::nullopt, std::string(kNoMsTokenText)},
      {"oversized access token", R"({"access_token":")" + kBig + R"("})", std::nullopt,
       token_too_long_text("Microsoft")},
      {"oversized refresh token", R"({"access_token":"a","refresh_token":")" + kBig + R"("})",
       std::nullopt, token_too_long_text("Microsoft")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokens = microsoft_tokens(json::parse(c.reply).value());
    // An empty expected error marks a success row, and all of those carry the access token "a".
    if (c.error.empty()) {
      ASSERT_TRUE(tokens.has_value()) << tokens.error().text();
      EXPECT_EQ(tokens->access_token, "a");
      EXPECT_EQ(tokens->refresh_token, c.refresh);
    } else {
      ASSERT_FALSE(tokens.has_value());
      EXPECT_EQ(tokens.error().text(), c.error);
    }
  }
}

// The body is compared as exact text, so this pins the key order and the "d=" prefix as well as
// the values. A change in how xbox_post writes JSON shows up here first.
TEST_F(Hops, XboxUserTokenSendsTheTicketAndYieldsTheToken) {
  auto user = xbox_user_token(client, ep, kMicrosoft);
  ASSERT_TRUE(user.has_value()) << user.error().text();
  EXPECT_EQ(user->token, "xbl-token");
  const auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "user");
  EXPECT_EQ(
      seen[0].body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-at","SiteName":"user.auth.xboxlive.com"},)"
      R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(seen[0].accept, "application/json");

  // A token at the limit goes on.
  services.set("user", 200, R"({"Token":")" + kAtLimit + R"("})");
  EXPECT_EQ(xbox_user_token(client, ep, kMicrosoft).value().token, kAtLimit);
}

TEST_F(Hops, XboxUserTokenFailures) {
  // The 401 row carries a usable token, which proves the status is checked before the token is
  // taken. The cut-off row lists a complete body, but the fake breaks it off on the way, so the
  // expected text is about an incomplete answer and not a missing token.
  expect_failures(
      "user",
      {
          {"not json", 200, "<html>", "Xbox Live: *"},
          {"no token", 200, R"({"DisplayClaims":{}})", std::string(kXboxNoTokenText)},
          {"a token that is no text", 200, R"({"Token":5})", std::string(kXboxNoTokenText)},
          {"401 with json", 401, R"({"Token":"t"})",
           "Xbox Live: 127.0.0.1 weigerde het verzoek (HTTP 401)*"},
          {"cut off", 200, R"({"Token":"xbl-token"})",
           "Xbox Live: antwoord van 127.0.0.1 onvolledig", true},
          {"oversized token", 200, R"({"Token":")" + kBig + R"("})",
           token_too_long_text("Xbox Live")},
      },
      [&] { return xbox_user_token(client, ep, kMicrosoft); });
}

TEST_F(Hops, TokensGoOnlyToSecureAddressesAndFollowNoRedirects) {
  // Plain http to a host that is not loopback. The ".invalid" name cannot resolve, so looking for
  // "(alleen https)" tells a refused address from a failed lookup.
  ep.xbox_user_auth = "http://example.invalid";
  auto refused = xbox_user_token(client, ep, kMicrosoft);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("(alleen https)"), std::string::npos)
      << refused.error().text();

  // A redirect elsewhere is not followed: the 3xx counts as a failed reply.
  testkit::FakeHttpServer elsewhere;
  elsewhere.server().Post("/user/authenticate", [](const auto&, auto& res) {
    // A 307 asks the client to repeat the same POST with the same body, so following it would hand
    // the ticket to the other address.
    res.status = 307;
    res.set_header("Location", "http://127.0.0.1:1/steal");
    res.set_content("{}", "application/json");
  });
  elsewhere.start();
  // The fake's own address is loopback http, which the address check allows; what fails here is
  // therefore the redirect.
  ep.xbox_user_auth = elsewhere.base_url();
  auto redirected = xbox_user_token(client, ep, kMicrosoft);
  ASSERT_FALSE(redirected.has_value());
  // The lead shows that the hop received the 307 and judged its status. A failed connection to the
  // redirect target would carry the client's text without it.
  EXPECT_TRUE(redirected.error().text().starts_with("Xbox Live: ")) << redirected.error().text();
}

// Covers the good reply, one without an xid, and then the ways to end up with no identity.
// Requests are looked up by route name because both XSTS hops post to the same path.
TEST_F(Hops, XboxIdentityIsBestEffort) {
  auto identity = xbox_identity(client, ep, kUser);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->gamertag, "Gamer");
  EXPECT_EQ(identity->xuid, "2535");
  ASSERT_EQ(services.seen("xsts-xbl").size(), 1u);
  EXPECT_EQ(services.seen("xsts-xbl")[0].body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
            R"("RelyingParty":"http://xboxlive.com","TokenType":"JWT"})");

  // A gamertag alone is enough for an identity; the missing xid becomes empty text.
  services.set("xsts-xbl", 200, R"({"DisplayClaims":{"xui":[{"gtg":"Gamer"}]}})");
  EXPECT_EQ(xbox_identity(client, ep, kUser).value().xuid, "");

  // The error texts stay empty because this hop returns an optional and has none to compare. The
  // first row holds a good gamertag, so its status 500 alone must rule it out.
  const std::vector<Failure> none = {
      {"refused", 500, R"({"DisplayClaims":{"xui":[{"gtg":"Gamer"}]}})", ""},
      {"not json", 200, "<html>", ""},
      {"no claims", 200, R"({"Token":"x"})", ""},
      {"xui not a list", 200, R"({"DisplayClaims":{"xui":{"gtg":"Gamer"}}})", ""},
      {"a gamertag that is no text", 200, R"({"DisplayClaims":{"xui":[{"gtg":1}]}})", ""},
      {"oversized gamertag", 200,
       R"({"DisplayClaims":{"xui":[{"gtg":")" + kBig + R"(","xid":"1"}]}})", ""},
      {"oversized xid", 200, R"({"DisplayClaims":{"xui":[{"gtg":"G","xid":")" + kBig + R"("}]}})",
       ""},
      {"cut off", 200, R"({"DisplayClaims":{"xui":[{"gtg":"Gamer"}]}})", "", true},
  };
  // A loop of its own, since expect_failures reads an error from the result and an optional has
  // none.
  for (const auto& c : none) {
    SCOPED_TRACE(c.name);
    services.set("xsts-xbl", c.status, c.body, c.cut);
    EXPECT_FALSE(xbox_identity(client, ep, kUser).has_value());
  }
}

// The expected body matches the one for Xbox Live except for the relying party, the part that
// makes the token valid for the game services.
TEST_F(Hops, MinecraftXstsAsksForTheGameServices) {
  auto xsts = minecraft_xsts_token(client, ep, kUser);
  ASSERT_TRUE(xsts.has_value()) << xsts.error().text();
  EXPECT_EQ(xsts->token, "xsts-mc");
  EXPECT_EQ(xsts->user_hash, "hash1");
  EXPECT_EQ(xsts->xuid, "2535");
  const auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
                          R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(seen[0].accept, "application/json");

  // Without an xid the Xbox user id is "0"; an XErr that is no whole
  // number is no refusal.
  for (const char* xerr :
       {"", R"("XErr":"2148916233",)", R"("XErr":-5,)", R"("XErr":2148916233.5,)"}) {
    SCOPED_TRACE(xerr);
    // Each fragment brings its own trailing comma, so it fits in front of "Token"; the empty one
    // gives a reply without XErr. The token and hash are good in all four, so reading XErr too
    // loosely would turn a success into a refusal.
    services.set("xsts-mc", 200,
                 std::string("{") + xerr + R"("Token":"t","DisplayClaims":{"xui":[{"uhs":"h"}]}})");
    auto read = minecraft_xsts_token(client, ep, kUser);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->xuid, "0");
  }
}

TEST_F(Hops, MinecraftXstsFailures) {
  // The rows follow the order of the hop's checks. A known code wins even with status 200, and an
  // unreadable 502 gives the reader's text instead of its status. An empty xui element and missing
  // claims both end in the missing-hash text. An oversized xid gets the profile text, while an
  // oversized token or hash gets the token text.
  expect_failures(
      "xsts-mc",
      {
          {"no profile", 401, R"({"XErr":2148916233})",
           "Dit Microsoft-account heeft geen Xbox-profiel. Maak er een aan op xbox.com en probeer "
           "opnieuw."},
          {"country", 401, R"({"XErr":2148916235})", "Xbox Live is niet beschikbaar in jouw land."},
          {"adult 36", 401, R"({"XErr":2148916236})",
           "Dit account moet eerst volwassen-verificatie doen op xbox.com."},
          {"adult 37 with status 200", 200, R"({"XErr":2148916237})",
           "Dit account moet eerst volwassen-verificatie doen op xbox.com."},
          {"child", 401, R"({"XErr":2148916238})",
           "Dit is een kinderaccount; een ouder moet het toevoegen aan een Microsoft-gezin."},
          {"another code", 401, R"({"XErr":5})", "XSTS-fout 5"},
          {"not json", 502, "bad gateway", "XSTS: *"},
          {"no token", 200, R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})",
           std::string(kXstsNoTokenText)},
          {"no hash", 200, R"({"Token":"t","DisplayClaims":{"xui":[{}]}})",
           std::string(kXstsNoHashText)},
          {"no claims", 200, R"({"Token":"t"})", std::string(kXstsNoHashText)},
          {"429 without XErr", 429, R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":"h"}]}})",
           "XSTS: 127.0.0.1 weigerde het verzoek (HTTP 429)*"},
          {"cut off", 200, R"({"Token":"t"})", "XSTS: antwoord van 127.0.0.1 onvolledig", true},
          {"oversized token", 200,
           R"({"Token":")" + kBig + R"(","DisplayClaims":{"xui":[{"uhs":"h"}]}})",
           token_too_long_text("XSTS")},
          {"oversized hash", 200,
           R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":")" + kBig + R"("}]}})",
           token_too_long_text("XSTS")},
          {"oversized xid", 200,
           R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":"h","xid":")" + kBig + R"("}]}})",
           profile_too_large_text("XSTS")},
      },
      [&] { return minecraft_xsts_token(client, ep, kUser); });
}

// First the exact identity token and the lifetime from the fake's good reply, then which forms of
// "expires_in" count.
TEST_F(Hops, MinecraftLoginSendsTheIdentityTokenAndReadsTheLifetime) {
  auto minecraft = minecraft_login(client, ep, kXsts);
  ASSERT_TRUE(minecraft.has_value()) << minecraft.error().text();
  EXPECT_EQ(minecraft->access_token, "mc-at");
  EXPECT_EQ(minecraft->lifetime, 86400u);
  const auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"identityToken":"XBL3.0 x=hash1;xsts-mc"})");

  // A value that is not a non-negative whole number falls back to the default without failing the
  // login. The last row is the largest 64-bit unsigned value and must come through unchanged, with
  // no rounding or wrapping.
  const std::vector<std::pair<std::string, std::uint64_t>> lifetimes = {
      {R"({"access_token":"a"})", kDefaultLifetime},
      {R"({"access_token":"a","expires_in":-5})", kDefaultLifetime},
      {R"({"access_token":"a","expires_in":1.5})", kDefaultLifetime},
      {R"({"access_token":"a","expires_in":"60"})", kDefaultLifetime},
      {R"({"access_token":"a","expires_in":60})", 60},
      {R"({"access_token":"a","expires_in":18446744073709551615})", 18446744073709551615ULL},
  };
  for (const auto& [reply, lifetime] : lifetimes) {
    SCOPED_TRACE(reply);
    services.set("login", 200, reply);
    auto read = minecraft_login(client, ep, kXsts);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->lifetime, lifetime);
  }
}

TEST_F(Hops, MinecraftLoginFailures) {
  // Both 403 rows expect the same text: one has a token in its body and the other is cut off, so
  // the status must be judged before the body. The 401 row also holds a token, which must not be
  // accepted.
  expect_failures(
      "login",
      {
          {"403 with json", 403, R"({"access_token":"x"})", std::string(kMinecraftRefusedText)},
          {"403 cut off", 403, R"({"error":"x"})", std::string(kMinecraftRefusedText), true},
          {"401 with json", 401, R"({"access_token":"x"})",
           "Minecraft-login: 127.0.0.1 weigerde het verzoek (HTTP 401)*"},
          {"not json", 200, "nope", "Minecraft-login: *"},
          {"cut off", 200, R"({"access_token":"x"})",
           "Minecraft-login: antwoord van 127.0.0.1 onvolledig", true},
          {"no token", 200, R"({"expires_in":5})", std::string(kMinecraftNoTokenText)},
          {"oversized token", 200, R"({"access_token":")" + kBig + R"("})",
           token_too_long_text("Minecraft")},
      },
      [&] { return minecraft_login(client, ep, kXsts); });
}

// The good reply shows all three fields and the bearer header; the table after it varies the skins
// alone.
TEST_F(Hops, MinecraftProfileReadsIdNameAndActiveSkin) {
  auto profile = minecraft_profile(client, ep, kMinecraft);
  ASSERT_TRUE(profile.has_value()) << profile.error().text();
  EXPECT_EQ(profile->id, kPlayerId);
  EXPECT_EQ(profile->name, "Steve");
  EXPECT_EQ(profile->skin_url, std::optional<std::string>("u1"));
  const auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].authorization, "Bearer mc-at");

  // The first active skin decides: with "a" and "b" both active the answer is "a", and an active
  // one without a url gives none although "b" follows. An empty url is kept as empty text, which
  // is not the same as none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> skins = {
      {R"([{"state":"ACTIVE","url":"a"},{"state":"ACTIVE","url":"b"}])", "a"},
      {R"([{"state":"INACTIVE","url":"a"}])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"state":"ACTIVE","url":"a"})", std::nullopt},
      {R"([{"state":"ACTIVE"},{"state":"ACTIVE","url":"b"}])", std::nullopt},
      {R"([{"state":"ACTIVE","url":""}])", ""},
  };
  for (const auto& [array, expected] : skins) {
    SCOPED_TRACE(array);
    // The id is part of every reply because the hop refuses a profile without one, which would
    // hide the skin result.
    services.set("profile", 200, R"({"id":")" + kPlayerId + R"(","skins":)" + array + "}");
    auto read = minecraft_profile(client, ep, kMinecraft);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->skin_url, expected);
    EXPECT_EQ(read->name, "");  // no name in these replies
  }
}

TEST_F(Hops, MinecraftProfileFailures) {
  // A missing id, an empty id and a 404 all mean the account lacks the game and share one text.
  // The 500 text has no hop name in front, unlike the token hops, because minecraft_profile passes
  // the client's failure on as it is.
  expect_failures(
      "profile",
      {
          {"404", 404, R"({"error":"NOT_FOUND"})", std::string(kNoJavaEditionText)},
          {"no id", 200, R"({"name":"Steve"})", std::string(kNoJavaEditionText)},
          {"an empty id", 200, R"({"id":""})", std::string(kNoJavaEditionText)},
          {"not json", 200, "x", std::string(http::kDecodeErrorText)},
          {"500", 500, R"({"id":"x"})", "storing bij 127.0.0.1 (HTTP 500)*"},
          {"oversized name", 200, R"({"id":")" + kPlayerId + R"(","name":")" + kBig + R"("})",
           profile_too_large_text("Minecraft")},
      },
      [&] { return minecraft_profile(client, ep, kMinecraft); });
}

// Tests the address rule by itself, without a hop or a fake service.
TEST(TokenAddress, HttpsOrLoopbackHttpOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme is matched in either case, and plain http passes for loopback hosts alone, which is
  // what lets the fakes run without TLS. "127.0.0.1.example" starts like loopback but is another
  // host, so the whole host has to match and not just its beginning.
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
  std::vector<std::string> logged;
  http::ClientOptions options;
  // The callback holds a reference to `logged`, so the list is declared before the client and
  // outlives it.
  options.failure_log = [&](std::string_view line) { logged.emplace_back(line); };
  const auto client = *http::Client::create(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Emptied per case so the count below is this address's own: one line for a refusal, none for
    // an allowed address.
    logged.clear();
    EXPECT_EQ(check_token_address(client, c.url).has_value(), c.allowed);
    EXPECT_EQ(logged.size(), c.allowed ? 0u : 1u);
  }
}

}  // namespace
}  // namespace signin::ms
