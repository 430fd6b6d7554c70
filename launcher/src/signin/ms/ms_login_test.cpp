/*
 * Tests the browser sign-in from its small helpers up to the whole flow. The table tests fix
 * percent decoding, the PKCE values, the authorize address and the reading of a redirect, and the
 * CodeSlot test fixes how one result reaches the waiting sign-in. The fixture then runs
 * microsoft_sign_in on the shared runtime, while the test thread pumps the app, plays the window's
 * navigation and sets the replies of the local services. A test waits for the window to open
 * before it navigates or closes it, because the sign-in runs apart from the test thread.
 */
#include "launcher/src/signin/ms/ms_login.h"

#include <gtest/gtest.h>

#include <future>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "launcher/src/workenv/work_env.h"

namespace signin::ms {
namespace {

using namespace test_support;

// Malformed escapes such as "%zz1", "%4" and a "%" at the end come back unchanged. Hex digits
// count in either case, decoded bytes are joined before they are read as UTF-8 (C3 A9 gives one
// character), and a byte that is not valid UTF-8 becomes U+FFFD.
TEST(PercentDecode, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a+b", "a b"},    {"a%20b", "a b"}, {"%zz1", "%zz1"},
      {"%4", "%4"},      {"100%", "100%"}, {"%C3%A9", "\u00e9"},
      {"%FF", "\uFFFD"}, {"%2b%2B", "++"}, {"code%3Dx", "code=x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Pkce, ShapesAndKnownChallenge) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = make_pkce();
  auto b = make_pkce();
  // PKCE allows a verifier of 43 to 128 characters, and the alphabet checked next needs no
  // escaping in a form or an address.
  EXPECT_EQ(a.verifier.size(), 64u);
  EXPECT_EQ(a.verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(a.challenge, challenge_for(a.verifier));
  // A SHA-256 digest is 32 bytes, which makes 43 base64url characters without padding.
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_EQ(a.state.size(), 32u);
  EXPECT_EQ(a.state.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two sign-ins must not share these values, or a redirect meant for one would be accepted by the
  // other.
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.state, b.state);
}

TEST(AuthorizeUrl, ProductionForm) {
  const endpoints::Endpoints production;
  EXPECT_EQ(redirect_address(production),
            "https://login.microsoftonline.com/common/oauth2/nativeclient");
  EXPECT_EQ(redirect_address(production).size(), 60u);
  // The verifier "v" does not appear in the expected address: only the challenge goes out here,
  // and the verifier follows in the token request.
  Pkce pkce{"v", "CHAL-_", "0123456789abcdef0123456789abcdef"};
  EXPECT_EQ(
      authorize_url(production, "my client", pkce),
      "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?client_id=my%20client"
      "&response_type=code&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%"
      "2Fnativeclient"
      "&response_mode=query&scope=XboxLive.signin%20offline_access&code_challenge=CHAL-_"
      "&code_challenge_method=S256&state=0123456789abcdef0123456789abcdef&prompt=select_account");
}

// No value means the address is not the redirect; every other row ends the sign-in. The rows also
// fix the order of the checks: an error is told first, even beside a code or with a wrong state,
// then the state is compared, and only then is a missing code noticed. That is why the bare
// redirect address gives the state text and not the no-code text.
TEST(ReadRedirect, Table) {
  const std::string r = "https://login.microsoftonline.com/common/oauth2/nativeclient";
  const std::string st = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string target;
    std::optional<CodeResult> expected;
  };
  auto code = [](std::string c) { return std::optional<CodeResult>(CodeResult(std::move(c))); };
  using enum base::ErrorKind;
  auto error = [](base::ErrorKind kind, std::string_view e) {
    return std::optional<CodeResult>(base::fail(kind, std::string(e)));
  };
  // The parsing rows show that a second question mark is skipped, that everything from a "#" or a
  // space on is dropped, and that the last of two codes wins. The row with substr changes only the
  // final character of the state, from f to 0, which is enough to be refused.
  const std::vector<Case> cases = {
      {"https://login.live.com/oauth20_authorize.srf?x=1", std::nullopt},
      {"https://login.microsoftonline.com/common/oauth2", std::nullopt},
      {"HTTPS://login.microsoftonline.com/common/oauth2/nativeclient?code=a&state=" + st,
       std::nullopt},
      {r + "?code=M.abc%2Fd&state=" + st, code("M.abc/d")},
      {r + "??code=a&state=" + st + "#frag&code=b", code("a")},
      {r + "?code=a&state=" + st + " tail", code("a")},
      {r + "?code=a&code=b&state=" + st, code("b")},
      {r + "?state=" + st, error(server, kNoCodeText)},
      {r + "?code=&state=" + st, error(server, kNoCodeText)},
      {r + "?code=a&state=" + st.substr(0, 31) + "0", error(refused, kStateMismatchText)},
      {r + "?code=a", error(refused, kStateMismatchText)},
      {r + "?error=access_denied&code=a&state=" + st, error(stopped, kCancelledText)},
      {r + "?error=server_error&error_description=Even+geduld&state=" + st,
       error(refused, "Even geduld")},
      {r + "?error=invalid_request&state=x", error(refused, "invalid_request")},
      {r, error(refused, kStateMismatchText)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_redirect(c.target, r, st), c.expected) << c.target;
}

TEST(CodeSlot, OnlyTheFirstSenderCountsAndAnAbandonedSlotCloses) {
  std::promise<CodeResult> sender;
  auto future = sender.get_future();
  auto slot = std::make_shared<CodeSlot>(std::move(sender));
  EXPECT_TRUE(slot->send(CodeResult("first")));
  // A std::promise throws when it is given a second value, so the slot has to turn later senders
  // away itself and tells them so with false.
  EXPECT_FALSE(slot->send(CodeResult("second")));
  EXPECT_EQ(future.get(), CodeResult("first"));

  std::promise<CodeResult> other;
  auto closed = other.get_future();
  // Dropping the last owner destroys the promise without a value, which wakes the waiting side
  // with std::future_error instead of leaving it blocked.
  std::make_shared<CodeSlot>(std::move(other)).reset();
  EXPECT_THROW((void)closed.get(), std::future_error);
}

// The whole browser sign-in with the window played by the test and the
// services by a local server.
class BrowserSignIn : public WindowTest {
 protected:
  // Atomic because the callback can run on the runtime while the test thread reads the count.
  std::atomic<int> revealed{0};

  // Gathers the fixture's fakes into the input of one sign-in. The callback captures `this`, so
  // the fixture has to outlive the sign-ins it starts.
  SignInContext context(std::string client_id = "client-1") {
    return SignInContext{app,
                         std::move(client_id),
                         client,
                         services.table(),
                         account_store,
                         [this] { ++revealed; },
                         base::system_clock()};
  }
  // Returns at once, because the window is opened through the app that the test thread itself must
  // pump. With `bring_back` false the main window is not revealed after the code and the sign-in
  // window stays on top.
  std::future<base::Result<auth::Session>> start(bool bring_back,
                                                 std::string client_id = "client-1") {
    return async::Runtime::shared().run([ctx = context(std::move(client_id)), bring_back] {
      return microsoft_sign_in(ctx, bring_back);
    });
  }
  // Waits for the window and "navigates" it to `query` after the redirect address.
  bool navigate(const std::string& query_with_state_placeholder) {
    // Nothing opens until the app is pumped here. The false return lets the caller's ASSERT stop
    // the test.
    if (!pump_until(*app, [&] { return host->window().has_value(); })) return false;
    auto window = *host->window();
    std::string query = query_with_state_placeholder;
    // The state differs for each sign-in, so it is read back from the address the window was
    // opened with; 7 is the length of "{state}". A query without the placeholder goes through as
    // written, which is how a wrong state is played.
    if (auto at = query.find("{state}"); at != std::string::npos)
      query.replace(at, 7, state_of(window.url));
    // True lets the sign-in page load. The redirect gets false, since only its query is needed and
    // not its page.
    EXPECT_TRUE(window.on_navigation(services.base_url() + "/consumers/oauth2/v2.0/authorize?x"));
    EXPECT_FALSE(window.on_navigation(redirect_address(services.table()) + query));
    app->run_posted();  // the posted close
    return true;
  }
};

TEST_F(BrowserSignIn, CodeIsExchangedAndTheChainRuns) {
  // Stored as approved, so that the check for a not yet approved identity below can tell the new
  // one from this leftover.
  auth::save_ms_identity(store, auth::MsIdentity{"Old", "1", true});
  auto result = start(true);
  ASSERT_TRUE(navigate("?code=the%20code&state={state}"));
  auto session = result.get();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->profile.name, "Steve");
  EXPECT_EQ(revealed.load(), 1);
  EXPECT_FALSE(host->window().has_value());  // closed after the redirect

  // `opened` still has the window after it was closed, while host->window() is already empty.
  const auto& window = host->opened.at(0);
  EXPECT_EQ(window.label, "mslogin");
  EXPECT_EQ(window.title, "Inloggen met Microsoft - ZELK");
  EXPECT_EQ(window.width, 520);
  EXPECT_EQ(window.height, 720);
  EXPECT_FALSE(window.always_on_top);
  EXPECT_TRUE(window.url.starts_with(services.base_url() +
                                     "/consumers/oauth2/v2.0/authorize?client_id=client-1&"));

  auto token = services.seen("token").at(0).body;
  // The code arrived as the%20code, was decoded, and is escaped again for the form, where a space
  // is written as a plus sign.
  EXPECT_TRUE(token.starts_with(
      "client_id=client-1&grant_type=authorization_code&code=the+code&redirect_uri="))
      << token;
  EXPECT_NE(token.find("&code_verifier="), std::string::npos);
  EXPECT_TRUE(token.ends_with("&scope=XboxLive.signin+offline_access")) << token;
  // The old identity was dropped before the exchange; the new one is not yet approved.
  EXPECT_FALSE(auth::load_ms_identity(store)->minecraft_approved);
  // A second redirect (a reload) sends nothing more and just closes again.
  EXPECT_FALSE(window.on_navigation(redirect_address(services.table()) +
                                    "?code=z&state=" + state_of(window.url)));
}

TEST_F(BrowserSignIn, FailuresBeforeAndAfterTheCode) {
  // Not configured: no window at all.
  for (const char* id : {"  ", "VUL_IN_AZURE_CLIENT_ID"}) {
    // A blank id and the placeholder both count as not configured. get() can block here without
    // pumping, because the sign-in ends before it asks for a window.
    auto r = start(true, id).get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), kNoClientIdText);
  }
  // Nowhere to keep the account yet: no window either.
  auto no_store = context();
  no_store.accounts = nullptr;
  auto early =
      async::Runtime::shared().run([no_store] { return microsoft_sign_in(no_store, true); });
  EXPECT_EQ(early.get().error().text(), workenv::kNoStateText);
  // Covers the three attempts above, the two ids and the missing account store.
  EXPECT_EQ(host->open_count(), 0u);

  // The player closes the window.
  auto closed = start(true);
  ASSERT_TRUE(pump_until(*app, [&] { return host->window().has_value(); }));
  host->close("mslogin");
  EXPECT_EQ(closed.get().error().text(), kCancelledText);

  // A refused consent and a wrong state; the main window stays where it is.
  auto denied = start(true);
  ASSERT_TRUE(navigate("?error=access_denied&state={state}"));
  EXPECT_EQ(denied.get().error().text(), kCancelledText);
  auto wrong = start(true);
  // Without the placeholder "0000" is sent as it is and cannot match the 32-digit state.
  ASSERT_TRUE(navigate("?code=a&state=0000"));
  EXPECT_EQ(wrong.get().error().text(), kStateMismatchText);
  // All three sign-ins above asked to bring the main window back, but none of them got as far as
  // an accepted code.
  EXPECT_EQ(revealed.load(), 0);

  // Token endpoint refusals, logged.
  auth::save_ms_identity(store, auth::MsIdentity{"Old", "1", true});
  services.set("token", 400, R"({"error":"invalid_grant"})");
  auto no_description = start(true);
  ASSERT_TRUE(navigate("?code=a&state={state}"));
  EXPECT_EQ(no_description.get().error().text(), kExchangeFailedText);
  // The exchange failed and the old identity is gone all the same, which shows that it is dropped
  // before the token request.
  EXPECT_FALSE(auth::load_ms_identity(store).has_value());
  services.set("token", 400, R"({"error":"invalid_grant","error_description":"Code verlopen"})");
  auto described = start(false);
  ASSERT_TRUE(navigate("?code=a&state={state}"));
  // The service's own description takes the place of the general text when there is one.
  EXPECT_EQ(described.get().error().text(), "Code verlopen");
  EXPECT_TRUE(host->opened.back().always_on_top);
  services.set("token", 200, "<html>");
  auto not_json = start(true);
  ASSERT_TRUE(navigate("?code=a&state={state}"));
  EXPECT_EQ(not_json.get().error().text(), http::kDecodeErrorText);
  EXPECT_EQ(revealed.load(), 2);  // not for the sign-in that keeps the main window away

  auto log = testkit::read_text(paths::logs_dir() / "launcher.log");
  EXPECT_NE(log.find("] microsoft-login: Code inwisselen mislukt.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] microsoft-login: Code verlopen\n"), std::string::npos) << log;
  // `closed` and `denied` ended as cancelled, and a cancellation leaves no line in the log.
  EXPECT_EQ(log.find("Inloggen geannuleerd"), std::string::npos) << log;

  // The window cannot be built.
  host->fail_with = "geen beeldscherm";
  auto no_window = start(true);
  std::future_status waited;
  // No window will appear for pump_until to find. The loop runs the app's posted tasks and then
  // gives the sign-in 10 ms; a plain get() would block the thread that has to run the failing
  // open.
  do {
    app->run_posted();
    waited = no_window.wait_for(std::chrono::milliseconds(10));
  } while (waited != std::future_status::ready);
  EXPECT_EQ(no_window.get().error().text(), "Inlogvenster openen mislukt: geen beeldscherm");
}

TEST_F(BrowserSignIn, ASecondSignInClosesTheFirstWindow) {
  auto first = start(false);
  // The first window must be there before the second sign-in starts, or the two could open in
  // either order.
  ASSERT_TRUE(pump_until(*app, [&] { return host->open_count() == 1; }));
  auto second = start(true);
  ASSERT_TRUE(pump_until(*app, [&] { return host->open_count() == 2; }));
  EXPECT_EQ(first.get().error().text(), kCancelledText);
  // Plays the window that is open now, the second one, with the state from its own address.
  ASSERT_TRUE(navigate("?code=a&state={state}"));
  EXPECT_TRUE(second.get().has_value());
}

}  // namespace
}  // namespace signin::ms
