/*
 * Runs the link commands against a fake website on the local machine, a secret store held in
 * memory and a browser opener that only records pages, then compares the answer text the page
 * would receive. A test first sets the website's reply for a path, then calls a command with the
 * shared pending slot, config, client and store. Afterwards it looks at what could have changed:
 * the requests the site saw, the pending request, the stored token, link.json and the log. The
 * link_create and link_poll tests depend on each other's effect on the slot, since a poll asks the
 * website only while a request is pending. Failure tests therefore check the surviving state as
 * well as the error text.
 */
#include "launcher/src/link/link_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/result/result.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/answer_text.h"
#include "launcher/src/command/command.h"
#include "launcher/src/link/fake_website_test_support.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace weblink {
namespace {

using command::test_support::answer_text;

using test_support::FakeWebsite;
using test_support::RecordingOpener;
using test_support::Reply;

// Spelled out rather than taken from kLinkCreatePath and its neighbours, so changing a constant in
// the header does not silently change what these tests expect.
constexpr const char* kCreate = "/api/launcher/link";
constexpr const char* kStatus = "/api/launcher/link/status";
constexpr const char* kAccount = "/api/launcher/account";
constexpr const char* kUnlink = "/api/launcher/unlink";

// Builds a link_create reply by plain concatenation, without JSON escaping, so a state or secret
// with a quote or backslash would give invalid JSON. An empty `url_state` means the page address
// carries the same state as the state member. The `extra` member is unknown to the launcher and
// must not make the reply unreadable.
std::string created(const std::string& state, const std::string& secret = "geheim",
                    const std::string& url_state = "") {
  return R"({"state":")" + state + R"(","secret":")" + secret +
         R"(","code":"AB12","expiresIn":600,"url":"/launcher/koppel?state=)" +
         (url_state.empty() ? state : url_state) + R"(","extra":1})";
}

// Googletest builds a new fixture for each test, so the slot, store, request counts and opened
// pages start empty every time. Tests that loop over cases share one fixture and must reset
// whatever a case leaves behind.
class LinkCommands : public ::testing::Test {
 protected:
  // Declared first, so it is set up before the other members and torn down after them.
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  FakeWebsite site;
  // link_create is passed no opener, so recording its pages depends on this member existing for
  // the whole test.
  RecordingOpener browser;
  http::Client client = test_support::test_client();
  config::LauncherConfig config;

  // Passed by reference to create, poll and unlink; this is how a request started by one command
  // reaches the next.
  PendingLinkSlot pending;

  LinkCommands() {
    config.auth_mode = "official-launcher";
    // The constructor body runs after all members are built, so the fake site already has its
    // address here.
    config.link_api_url = site.base_url();
  }

  std::filesystem::path link_file() { return paths::app_data_dir() / "link.json"; }
  std::string log_text() { return testkit::read_text(paths::logs_dir() / "launcher.log"); }
  // Looks in the backend directly, so the check does not go through the store interface that the
  // commands use.
  std::optional<std::string> stored_token() {
    return store.backend->peek(std::string(kLinkTokenEntry));
  }
  void store_token(const std::string& token) {
    store.backend->put(std::string(kLinkTokenEntry), token);
  }
  // Writes the record without a token; one that is already stored stays, which the verify tests
  // rely on. The ASSERT leaves only this helper when it fails, so the calling test would carry on.
  void write_link(const std::string& uuid, const std::string& name) {
    ASSERT_TRUE(save_link_file(store, Stored{uuid, name, std::nullopt}).has_value());
  }

  // A pending request with the given state.
  void start_link(const std::string& state, const std::string& secret = "geheim") {
    // Goes through the real link_create, so each call adds one request to the count for kCreate
    // and one opened page. The reply stays set afterwards, and a later link_create in the same
    // test gets it again.
    site.set(kCreate, Reply{200, created(state, secret)});
    ASSERT_TRUE(link_create(pending, config, client, store, false).has_value());
  }
};

// ---- link_create ------------------------------------------------------------------------

TEST_F(LinkCommands, CreateRepliesOpensThePageAndHoldsTheRequest) {
  // A 201 must be accepted just as a 200 is. The page address carries the state `andere` while the
  // state member says `st-1`, so the two can be told apart below.
  site.set(kCreate, Reply{201, created("st-1", "sec-1", "andere")});
  auto reply = link_create(pending, config, client, store, false);
  const std::string page = site.base_url() + "/launcher/koppel?state=andere";
  EXPECT_EQ(answer_text(reply),
            R"({"code":"AB12","expiresIn":600,"url":")" + page + R"(","browserOpened":true})");
  EXPECT_EQ(browser.opened(), std::vector<std::string>{page});
  // The state member is what is polled, not the one in the page address.
  EXPECT_EQ(pending.get(), (PendingLink{"st-1", "sec-1"}));
}

// The token goes along only when `add` is true and a token is stored. Adding without a token is no
// error: the body still says true, and the Authorization header is simply absent.
TEST_F(LinkCommands, CreateSendsAddAndTheTokenOnlyWhenAdding) {
  struct Case {
    const char* what;
    std::optional<bool> add;
    bool token_stored;
    std::string body;
    std::string authorization;
  };
  const Case cases[] = {
      {"add absent", std::nullopt, true, R"({"add":false})", ""},
      {"add false", false, true, R"({"add":false})", ""},
      {"add true with a token", true, true, R"({"add":true})", "Bearer tok-1"},
      {"add true without a token", true, false, R"({"add":true})", ""},
  };
  site.set(kCreate, Reply{200, created("s")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset the token from the third case would still be there in the fourth, which
    // needs an empty store.
    store.backend->reset();
    if (c.token_stored) store.backend->put(std::string(kLinkTokenEntry), "tok-1");
    ASSERT_TRUE(link_create(pending, config, client, store, c.add).has_value());
    // Requests pile up over the cases, so the last one belongs to the current case.
    const auto seen = site.seen(kCreate).back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.content_type, "application/json");
    EXPECT_EQ(seen.authorization, c.authorization);
  }
}

// Adding an account with the keyring locked must not quietly start a fresh
// link in place of the existing one.
TEST_F(LinkCommands, CreateAddWithTheStoreLockedAsksNothing) {
  start_link("eerder");
  store_token("tok-1");
  store.backend->set_unavailable(true);
  EXPECT_EQ(answer_text(link_create(pending, config, client, store, true)),
            "error: sleutelbos: Couldn't access platform secure storage: the keyring is locked");
  // The one request and the one opened page come from start_link; the refused attempt added
  // neither and left the earlier request in the slot.
  EXPECT_EQ(site.count(kCreate), 1u);
  EXPECT_EQ(pending.get(), (PendingLink{"eerder", "geheim"}));
  EXPECT_EQ(browser.opened().size(), 1u);
  // Without add the token is not needed, so nothing is read.
  EXPECT_TRUE(link_create(pending, config, client, store, false).has_value());
}

// The slot may be replaced only after the whole reply has been accepted. Otherwise a bad reply
// would cost the player a request that can still be confirmed in the browser.
TEST_F(LinkCommands, CreateFailuresLeaveTheEarlierRequestPending) {
  start_link("eerder");
  struct Case {
    const char* what;
    Reply reply;
    std::string error;
  };
  const std::string unexpected = "Onverwacht antwoord: antwoord niet leesbaar";
  // Three kinds of failure. An error status gives the website's own error text if the body has
  // one, else the status line. A success whose members are missing or of the wrong type is
  // unreadable; -1 and 1.5 do not fit the unsigned expires_in. A readable reply is still refused
  // when its page does not start exactly with kConfirmPagePrefix: a missing `=`, a capital L or a
  // full address each break the match, so no such page is opened.
  const Case cases[] = {
      {"website error text", {403, R"({"error":"Niet toegestaan."})"}, "Niet toegestaan."},
      {"status without error text",
       {503, "<html>weg</html>"},
       "Server gaf HTTP 503 Service Unavailable"},
      {"no code",
       {200, R"({"state":"s","secret":"x","expiresIn":1,"url":"/launcher/koppel?state=s"})"},
       unexpected},
      {"negative expiresIn",
       {200,
        R"({"state":"s","secret":"x","code":"c","expiresIn":-1,"url":"/launcher/koppel?state=s"})"},
       unexpected},
      {"fraction expiresIn",
       {200,
        R"({"state":"s","secret":"x","code":"c","expiresIn":1.5,"url":"/launcher/koppel?state=s"})"},
       unexpected},
      {"null secret",
       {200,
        R"({"state":"s","secret":null,"code":"c","expiresIn":1,"url":"/launcher/koppel?state=s"})"},
       unexpected},
      {"page without =",
       {200,
        R"({"state":"s","secret":"x","code":"c","expiresIn":1,"url":"/launcher/koppel?state"})"},
       "Onverwacht antwoord van de server."},
      {"page in other letters",
       {200,
        R"({"state":"s","secret":"x","code":"c","expiresIn":1,"url":"/Launcher/koppel?state=s"})"},
       "Onverwacht antwoord van de server."},
      {"another site's page",
       {200,
        R"({"state":"s","secret":"x","code":"c","expiresIn":1,"url":"https://elders.example/launcher/koppel?state=s"})"},
       "Onverwacht antwoord van de server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.set(kCreate, c.reply);
    EXPECT_EQ(answer_text(link_create(pending, config, client, store, false)), "error: " + c.error);
    EXPECT_EQ(pending.get(), (PendingLink{"eerder", "geheim"}));
  }
  EXPECT_EQ(browser.opened().size(), 1u);  // only the first, successful request
}

TEST_F(LinkCommands, CreateWithoutWebsite) {
  // An address of nothing but whitespace counts as not set.
  config.link_api_url = " \t\n";
  EXPECT_EQ(answer_text(link_create(pending, config, client, store, false)),
            "error: Koppelen staat uit: linkApiUrl is niet ingesteld.");

  // Starting the server yields a real local address, and stopping it leaves nothing listening
  // there, so the connection itself fails.
  testkit::FakeHttpServer closed;
  closed.start();
  config.link_api_url = closed.base_url();
  closed.stop();
  auto reply = link_create(pending, config, client, store, false);
  ASSERT_FALSE(reply.has_value());
  // Only the start of the text is compared, because what follows names the address that could not
  // be reached.
  EXPECT_TRUE(reply.error().text().starts_with("Server niet bereikbaar: geen verbinding met "))
      << reply.error();
  EXPECT_FALSE(pending.get().has_value());
}

// A browser that does not open is reported in the reply as a flag, not as an error. The request
// must stay pending, because the reply still gives the page address and the player can confirm it
// there. `add` is true with no token stored, which also has to succeed.
TEST_F(LinkCommands, BrowserFailureStillKeepsTheRequest) {
  browser.fail = true;
  site.set(kCreate, Reply{200, created("s2")});
  auto reply = link_create(pending, config, client, store, true);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->browser_opened);
  EXPECT_EQ(pending.get(), (PendingLink{"s2", "geheim"}));
}

// ---- link_poll --------------------------------------------------------------------------

TEST_F(LinkCommands, PollWithoutRequestAsksNothing) {
  // With an empty slot, link_poll is just a read of link.json, with or without a record.
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)), R"({"uuid":null,"name":null})");
  write_link("u-1", "Piet");
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            R"({"uuid":"u-1","name":"Piet"})");
  EXPECT_EQ(site.total(), 0u);
}

TEST_F(LinkCommands, PollAsksForTheLatestRequestWithItsSecret) {
  // Trailing slashes must be dropped before a path is appended; the page checked below has exactly
  // one slash after the host part.
  config.link_api_url = site.base_url() + "///";
  start_link("eerste", "s-1");
  // Replaces the first request. The state holds characters with a meaning in an address, to show
  // that the query is encoded.
  start_link("a&b c/é", "s-2");
  EXPECT_EQ(browser.opened().back(), site.base_url() + "/launcher/koppel?state=a&b c/é");
  site.set(kStatus, Reply{200, R"({"linked":false})"});
  write_link("oud", "Oud");
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            R"({"uuid":"oud","name":"Oud"})");
  const auto seen = site.seen(kStatus);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // Encoded byte by byte: `&` becomes %26, the space %20, `/` %2F, and é, two bytes in UTF-8,
  // %C3%A9. An unencoded `&` would end the state after `a`. The secret is not part of the address;
  // it is seen separately below.
  EXPECT_EQ(seen[0].target, "/api/launcher/link/status?state=a%26b%20c%2F%C3%A9");
  EXPECT_EQ(seen[0].secret, "s-2");
  EXPECT_EQ(seen[0].authorization, "");
  // An answer of not yet linked changes neither the record nor the slot, so the page can simply
  // poll again.
  EXPECT_EQ(pending.get(), (PendingLink{"a&b c/é", "s-2"}));
}

// A confirmed link replaces the old record, stores the token and empties the slot.
TEST_F(LinkCommands, PollLinkedStoresTokenAndAccount) {
  write_link("oud", "Oud");
  start_link("s");
  site.set(kStatus, Reply{200, R"({"linked":true,"uuid":"u-9","name":"Klaas","token":"tok-9"})"});
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            R"({"uuid":"u-9","name":"Klaas"})");
  EXPECT_EQ(stored_token(), "tok-9");
  // The exact file text also shows that the token is not written to link.json; it lives in the
  // secret store alone.
  EXPECT_EQ(testkit::read_text(link_file()), "{\n  \"uuid\": \"u-9\",\n  \"name\": \"Klaas\"\n}");
  EXPECT_FALSE(pending.get().has_value());
  // Done: the next poll only reads link.json.
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            R"({"uuid":"u-9","name":"Klaas"})");
  EXPECT_EQ(site.count(kStatus), 1u);
}

TEST_F(LinkCommands, PollLinkedWithoutTokenKeepsTheStoredOne) {
  store_token("bewaard");
  // An empty token and an absent one mean the same: keep what is stored. A null name and an absent
  // name likewise both end up as null.
  for (const char* body :
       {R"({"linked":true,"uuid":"u","name":null,"token":""})", R"({"linked":true,"uuid":"u"})"}) {
    SCOPED_TRACE(body);
    // Needed in each round, because the confirmed poll of the round before emptied the slot.
    start_link("s");
    site.set(kStatus, Reply{200, body});
    EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
              R"({"uuid":"u","name":null})");
    EXPECT_EQ(stored_token(), "bewaard");
  }
}

// Being confirmed is not enough: with no token in the reply or the store, the old record must stay
// as it was. The request is dropped all the same, so the player has to start a new one.
TEST_F(LinkCommands, PollLinkedWithNoTokenAnywhereFailsAndKeepsTheRecord) {
  write_link("oud", "Oud");
  start_link("s");
  site.set(kStatus, Reply{200, R"({"linked":true,"uuid":"u","name":"N","token":null})"});
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: " + std::string(kNoTokenText));
  EXPECT_FALSE(stored_token().has_value());
  EXPECT_EQ(load_link_file().uuid, "oud");
  EXPECT_FALSE(pending.get().has_value());
}

TEST_F(LinkCommands, PollLinkedWhenTheStoreRefuses) {
  write_link("oud", "Oud");
  start_link("s");
  // Set after write_link and start_link, so that the failure does not hit the preparation but the
  // poll's attempt to store the token.
  store.backend->fail_write(1, platform::secret_failure("Windows error code 5"));
  site.set(kStatus, Reply{200, R"({"linked":true,"uuid":"u","name":"N","token":"t"})"});
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: Kon de koppeling niet veilig opslaan: Windows Referentiebeheer werkt niet.");
  EXPECT_NE(log_text().find("] koppeling: Referentiebeheer werkt niet, koppeling niet bewaard\n"),
            std::string::npos);
  // A refused token must not leave the new account in link.json, as the record would then name a
  // link without credentials.
  EXPECT_EQ(load_link_file().uuid, "oud");
  EXPECT_FALSE(pending.get().has_value());
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            R"({"uuid":"oud","name":"Oud"})");
  // Still one: the slot was emptied despite the failure, so the second poll only read the record.
  EXPECT_EQ(site.count(kStatus), 1u);
}

// Status 410 ends the request for good. The fixed expiry text is shown instead of the website's
// own `verlopen`, and the next poll falls back to the record without asking again.
TEST_F(LinkCommands, PollExpiredDropsTheRequest) {
  start_link("s");
  site.set(kStatus, Reply{410, R"({"error":"verlopen"})"});
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: Het koppelverzoek is verlopen. Probeer opnieuw.");
  EXPECT_FALSE(pending.get().has_value());
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)), R"({"uuid":null,"name":null})");
  EXPECT_EQ(site.count(kStatus), 1u);
}

// The status alone decides here, so losing part of the body must not turn an expired request into
// one that stays pending.
TEST_F(LinkCommands, PollExpiredWithTheBodyCutOffDropsTheRequest) {
  start_link("s");
  site.set(kStatus, Reply{410, R"({"error":"verlopen"})", {}, true});
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: Het koppelverzoek is verlopen. Probeer opnieuw.");
  EXPECT_FALSE(pending.get().has_value());
}

// None of these answers says that the request is over, so it stays and a later poll can still
// succeed. For the 500 with a cut body the text `Stuk.` is lost, and the status line takes its
// place.
TEST_F(LinkCommands, PollFailuresKeepTheRequest) {
  start_link("s");
  struct Case {
    const char* what;
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"website error", {500, R"({"error":"Stuk."})"}, "Stuk."},
      {"plain status", {404, ""}, "Server gaf HTTP 404 Not Found"},
      {"no linked", {200, R"({"uuid":"u"})"}, "Onverwacht antwoord: antwoord niet leesbaar"},
      {"linked null", {200, R"({"linked":null})"}, "Onverwacht antwoord: antwoord niet leesbaar"},
      // A reply cut off in its body is judged by its status first.
      {"error, body cut",
       {500, R"({"error":"Stuk."})", {}, true},
       "Server gaf HTTP 500 Internal Server Error"},
      {"success, body cut",
       {200, R"({"linked":false})", {}, true},
       "Onverwacht antwoord: antwoord van 127.0.0.1 onvolledig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.set(kStatus, c.reply);
    EXPECT_EQ(answer_text(link_poll(pending, config, client, store)), "error: " + c.error);
    EXPECT_EQ(pending.get(), (PendingLink{"s", "geheim"}));
  }
  // With a request pending, a missing website address is an error; with an empty slot the same
  // command would have returned the record.
  config.link_api_url = "";
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: Koppelen staat uit: linkApiUrl is niet ingesteld.");
  EXPECT_TRUE(pending.get().has_value());
}

// A new request started while the website was asked about the old one is
// not dropped when the old one turns out expired.
TEST_F(LinkCommands, PollKeepsARequestStartedMeanwhile) {
  start_link("oud");
  site.set(kStatus, Reply{410, ""});
  // Runs link_create in the middle of the poll's website call. This also depends on the slot's
  // lock not being held during that call, since link_create has to take it to store the new
  // request.
  site.before(kStatus, [this] {
    site.set(kCreate, Reply{200, created("nieuw")});
    (void)link_create(pending, config, client, store, false);
  });
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)),
            "error: Het koppelverzoek is verlopen. Probeer opnieuw.");
  // The poll asked about {oud, geheim}, but the slot now holds {nieuw, geheim}. They differ in
  // state, so clear_if leaves the slot alone; a plain clear() would have lost the new request.
  EXPECT_EQ(pending.get(), (PendingLink{"nieuw", "geheim"}));
}

// ---- link_verify, link_status, link_unlink --------------------------------------------

TEST_F(LinkCommands, StatusReadsOnlyTheRecord) {
  EXPECT_EQ(answer_text(link_status()), R"({"uuid":null,"name":null})");
  write_link("u", "N");
  EXPECT_EQ(answer_text(link_status()), R"({"uuid":"u","name":"N"})");
  EXPECT_EQ(site.total(), 0u);
  EXPECT_EQ(log_text(), "");
}

// Only a 401 removes the record and token, even when its body is cut off. Other error statuses are
// logged and change nothing.
TEST_F(LinkCommands, VerifyFollowsTheWebsitesAnswer) {
  struct Case {
    const char* what;
    Reply reply;
    std::string result;
    std::string log;  // the line's text, empty for none
    bool token_kept;
  };
  // A success may update the name and nothing else: `u-2` in the reply leaves `u-1` in the record.
  // A null name or an unreadable body keeps the old name, without a log line.
  const Case cases[] = {
      {"revoked",
       {401, R"({"error":"x"})"},
       R"({"uuid":null,"name":null})",
       "koppeling: server zegt 401 (token ingetrokken), lokaal ontkoppeld",
       false},
      {"revoked, body cut",
       {401, R"({"error":"x"})", {}, true},
       R"({"uuid":null,"name":null})",
       "koppeling: server zegt 401 (token ingetrokken), lokaal ontkoppeld",
       false},
      {"forbidden",
       {403, ""},
       R"({"uuid":"u-1","name":"Oud"})",
       "koppeling controleren: HTTP 403 Forbidden; koppeling blijft staan",
       true},
      {"server fault",
       {500, R"({"error":"x"})"},
       R"({"uuid":"u-1","name":"Oud"})",
       "koppeling controleren: HTTP 500 Internal Server Error; koppeling blijft staan",
       true},
      {"new name, other uuid",
       {200, R"({"uuid":"u-2","name":"Nieuw"})"},
       R"({"uuid":"u-1","name":"Nieuw"})",
       "",
       true},
      {"name null",
       {200, R"({"uuid":"u-1","name":null})"},
       R"({"uuid":"u-1","name":"Oud"})",
       "",
       true},
      {"not JSON", {200, "<html>"}, R"({"uuid":"u-1","name":"Oud"})", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folders, so link.json and the log of the case before cannot affect
    // it. This has to come before write_link, which would otherwise write into the outer
    // environment.
    testkit::TempEnv fresh_env;
    store.backend->reset();
    store.backend->put(std::string(kLinkTokenEntry), "tok");
    write_link("u-1", "Oud");
    site.set(kAccount, c.reply);
    EXPECT_EQ(answer_text(link_verify(config, client, store)), c.result);
    EXPECT_EQ(site.seen(kAccount).back().authorization, "Bearer tok");
    const std::string log = log_text();
    if (c.log.empty()) {
      EXPECT_EQ(log, "");
    } else {
      // The leading `] ` and the closing newline pin the whole message, leaving only the prefix of
      // the log line open.
      EXPECT_NE(log.find("] " + c.log + "\n"), std::string::npos) << log;
    }
    EXPECT_EQ(store.backend->peek(std::string(kLinkTokenEntry)).has_value(), c.token_kept);
  }
}

// Three situations without a website call. No record and no token is simply not linked, so nothing
// is logged. A record without a token is logged but kept, and a token without a website address is
// passed over silently.
TEST_F(LinkCommands, VerifyWithoutTokenOrWebsiteAsksNothing) {
  EXPECT_EQ(answer_text(link_verify(config, client, store)), R"({"uuid":null,"name":null})");
  EXPECT_EQ(log_text(), "");

  write_link("u", "N");
  EXPECT_EQ(answer_text(link_verify(config, client, store)), R"({"uuid":"u","name":"N"})");
  EXPECT_NE(log_text().find(
                "] koppeling: geen token gevonden in Referentiebeheer; koppeling blijft staan\n"),
            std::string::npos);

  // Removes the line logged just above, so the empty log checked below speaks for the last call
  // alone.
  std::filesystem::remove(paths::logs_dir() / "launcher.log");
  store_token("tok");
  config.link_api_url = "  ";
  EXPECT_EQ(answer_text(link_verify(config, client, store)), R"({"uuid":"u","name":"N"})");
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(site.total(), 0u);
}

// A website that is too slow is no reason to unlink: the old name and the token both stay, and the
// late name `Laat` is not taken over.
TEST_F(LinkCommands, VerifyGivesUpAfterTheLimit) {
  store_token("tok");
  write_link("u", "N");
  // The answer is held until the call has given up on it.
  site.set(kAccount, Reply{200, R"({"name":"Laat"})"});
  site.hold();
  // A limit of 200 ms keeps the test short; the default of kAccountCheckLimit is 8 seconds.
  EXPECT_EQ(answer_text(link_verify(config, client, store, std::chrono::milliseconds(200))),
            R"({"uuid":"u","name":"N"})");
  site.release();
  const std::string log = log_text();
  // The message is checked in two pieces, leaving open what stands between them.
  EXPECT_NE(log.find("] koppeling controleren mislukt (127.0.0.1 antwoordde niet op tijd"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("); koppeling blijft staan\n"), std::string::npos) << log;
  EXPECT_EQ(stored_token(), "tok");
}

// The website call needs the token as its credentials, so the token has to be read before it is
// erased locally.
TEST_F(LinkCommands, UnlinkTellsTheWebsiteAndForgetsLocally) {
  store_token("tok");
  write_link("u", "N");
  start_link("s");
  site.set(kUnlink, Reply{204, ""});
  EXPECT_EQ(answer_text(link_unlink(pending, config, client, store)),
            R"({"uuid":null,"name":null})");
  const auto seen = site.seen(kUnlink);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_FALSE(stored_token().has_value());
  EXPECT_FALSE(pending.get().has_value());
  // The pending request went with the link. Had it stayed, this poll would have asked the website
  // and could have linked the computer again.
  EXPECT_EQ(answer_text(link_poll(pending, config, client, store)), R"({"uuid":null,"name":null})");
  EXPECT_EQ(site.count(kStatus), 0u);
}

// Forgetting the link must not depend on the website. First the token is there but the server is
// closed; then the server is reachable but there is no token left.
TEST_F(LinkCommands, UnlinkWithoutWebsiteOrTokenStillForgets) {
  store_token("tok");
  write_link("u", "N");
  testkit::FakeHttpServer closed;
  closed.start();
  config.link_api_url = closed.base_url();
  closed.stop();
  EXPECT_EQ(answer_text(link_unlink(pending, config, client, store)),
            R"({"uuid":null,"name":null})");
  EXPECT_FALSE(stored_token().has_value());

  // Puts back the record only; the token was erased by the first unlink. Without credentials there
  // is nothing to tell the website, so the count for kUnlink stays at zero.
  write_link("u", "N");
  config.link_api_url = site.base_url();
  EXPECT_EQ(answer_text(link_unlink(pending, config, client, store)),
            R"({"uuid":null,"name":null})");
  EXPECT_EQ(site.count(kUnlink), 0u);
}

}  // namespace
}  // namespace weblink
