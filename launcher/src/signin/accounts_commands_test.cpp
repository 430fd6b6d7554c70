/*
 * Runs the account commands against a scripted website, an in-memory secret store and a temporary
 * data folder, and compares the answer text the page would get. Each test picks its mode by what
 * it stores: a link token leads to the website's accounts, a signed-in session to the Microsoft
 * ones. Besides the answers, the tests check side effects: which requests reached the site, what
 * link.json names afterwards, and which secrets remain. Request counts of zero matter as much as
 * the answers, since they prove that a path was not taken.
 */
#include "launcher/src/signin/accounts_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/answer_text.h"
#include "launcher/src/command/command.h"
#include "launcher/src/link/fake_website_test_support.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"

namespace signin {
namespace {

using command::test_support::answer_text;

using weblink::test_support::FakeWebsite;
using weblink::test_support::Reply;

// Written out instead of taken from the header, so that a changed path constant there makes these
// tests fail.
constexpr const char* kList = "/api/launcher/accounts";
constexpr const char* kActive = "/api/launcher/accounts/active";
constexpr const char* kRemove = "/api/launcher/accounts/remove";
constexpr const char* kUnlink = "/api/launcher/unlink";

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

// The extra "skin" key has no place in Account: it must neither spoil the reply nor show up in an
// answer.
const std::string kTwoAccounts =
    R"({"accounts":[{"uuid":"w-1","name":"Een","active":false,"skin":"x"},)"
    R"({"uuid":"w-2","name":"Twee","active":true}]})";

// Member order matters: the temporary environment exists before everything else and goes last, and
// account_store is built from `store`, which therefore has to precede it.
class AccountsCommands : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  FakeWebsite site;
  http::Client client = weblink::test_support::test_client();
  config::LauncherConfig config;
  settings_file::Settings user = settings_file::default_settings();
  weblink::PendingLinkSlot pending;
  accounts::AccountStore account_store{store};

  AccountsCommands() {
    // Despite this mode, a stored session is enough to show the Microsoft accounts as long as a
    // client id is set; clearing the id brings the website's accounts back.
    config.auth_mode = "official-launcher";
    config.azure_client_id = "client-id";
    config.link_api_url = site.base_url();
  }

  void store_token() { store.backend->put(std::string(weblink::kLinkTokenEntry), "tok"); }
  bool token_stored() {
    return store.backend->peek(std::string(weblink::kLinkTokenEntry)).has_value();
  }
  // A void function, because gtest's ASSERT macros return without a value. A failure in here ends
  // this helper, not the test that called it.
  void write_link(const std::string& uuid, const std::string& name) {
    ASSERT_TRUE(
        weblink::save_link_file(store, weblink::Stored{uuid, name, std::nullopt}).has_value());
  }
  // A remembered Microsoft account; the last one remembered is current.
  void sign_in(const std::string& id) {
    auth::Session s{"at-" + id, 1, auth::Profile{id, "n-" + id, std::nullopt}, "x"};
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(s)).has_value());
    // Session and refresh token both carry the id, so a test can tell whose secrets are in force
    // after a switch.
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt-" + id).has_value());
    ASSERT_TRUE(account_store.remember_azure_account(s).has_value());
  }
  std::string current_account() {
    auto s = auth::load_session(store);
    return s ? s->profile.id : "";
  }
};

// ---- website mode ---------------------------------------------------------------------

TEST_F(AccountsCommands, WebsiteListIsTheWebsitesAndLinkFollowsItsActiveRow) {
  store_token();
  // Starts from another account, so that the change to w-2 below can come from nowhere but the
  // listing.
  write_link("oud", "Oud");
  // The first row has no "active" and must read as false. Two rows claim to be active: the answer
  // repeats both, while link.json takes the earlier one.
  site.set(kList, Reply{200, R"({"accounts":[{"uuid":"w-1","name":"Een"},)"
                             R"({"uuid":"w-2","name":"Twee","active":true},)"
                             R"({"uuid":"w-3","name":"Drie","active":true}]})"});
  EXPECT_EQ(
      answer_text(accounts_list(config, user, client, store)),
      R"([{"uuid":"w-1","name":"Een","active":false},{"uuid":"w-2","name":"Twee","active":true},)"
      R"({"uuid":"w-3","name":"Drie","active":true}])");
  EXPECT_EQ(site.seen(kList).back().authorization, "Bearer tok");
  EXPECT_EQ(weblink::load_link_file().uuid, "w-2");
  EXPECT_EQ(weblink::load_link_file().name, "Twee");
}

TEST_F(AccountsCommands, WebsiteListFallsBackToTheLinkRecord) {
  store_token();
  // Starting and then stopping a server gives a well-formed address at which nothing listens any
  // more.
  testkit::FakeHttpServer closed;
  closed.start();
  const std::string closed_url = closed.base_url();
  closed.stop();
  struct Case {
    const char* what;
    Reply reply;
    std::string base;
  };
  // Five different failures must lead to the same fallback. In the first one the site has a
  // perfectly good list ready, and just the closed address makes it fail.
  const Case cases[] = {
      {"unreachable", {200, kTwoAccounts}, closed_url},
      {"server fault", {500, R"({"error":"x"})"}, site.base_url()},
      {"not a list", {200, R"({"rows":[]})"}, site.base_url()},
      {"row without name",
       {200, R"({"accounts":[{"uuid":"w-1","active":true}]})"},
       site.base_url()},
      {"empty list", {200, R"({"accounts":[]})"}, site.base_url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.set(kList, c.reply);
    config.link_api_url = c.base;
    write_link("u-1", "Piet");
    EXPECT_EQ(answer_text(accounts_list(config, user, client, store)),
              R"([{"uuid":"u-1","name":"Piet","active":true}])");
    // With no account in link.json either, the fallback is an empty list and not an error.
    ASSERT_TRUE(weblink::save_link_file(store, weblink::Stored{}).has_value());
    EXPECT_EQ(answer_text(accounts_list(config, user, client, store)), "[]");
  }
}

TEST_F(AccountsCommands, WebsiteListWithoutTokenIsEmpty) {
  write_link("u-1", "Piet");
  site.set(kList, Reply{200, kTwoAccounts});
  EXPECT_EQ(answer_text(accounts_list(config, user, client, store)), "[]");
  // The token is looked up before any request, so the list prepared above is never asked for and
  // the account in link.json stays out of the answer.
  EXPECT_EQ(site.total(), 0u);
}

TEST_F(AccountsCommands, WebsiteSetActivePostsAndListsAgain) {
  // "own-azure" without a stored session still shows the website's accounts.
  config.auth_mode = "own-azure";
  store_token();
  site.set(kActive, Reply{204, ""});
  // The website's reply, not the requested uuid, settles which row is active in the answer and
  // what ends up in link.json.
  site.set(kList, Reply{200, kTwoAccounts});
  EXPECT_EQ(
      answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
      R"([{"uuid":"w-1","name":"Een","active":false},{"uuid":"w-2","name":"Twee","active":true}])");
  const auto seen = site.seen(kActive);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"uuid":"w-2"})");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
  EXPECT_EQ(weblink::load_link_file().uuid, "w-2");
}

TEST_F(AccountsCommands, WebsiteSetActiveFailures) {
  // No token is stored yet, and that is reported before any address is built or request sent.
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
            "error: Niet gekoppeld.");
  store_token();
  site.set(kActive, Reply{403, R"({"error":"Dat account is niet van jou."})"});
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
            "error: Dat account is niet van jou.");
  // "Bad" is not JSON with an error text, so the message is made from the status instead.
  site.set(kActive, Reply{502, "Bad"});
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
            "error: Server gaf HTTP 502 Bad Gateway");
  // A failed action returns at once, so none of these attempts went on to ask for the list.
  EXPECT_EQ(site.count(kList), 0u);
  // The token is still stored, so this attempt gets past the token check and fails on the address.
  config.link_api_url = "";
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
            "error: Koppelen staat uit: linkApiUrl is niet ingesteld.");
}

// A success is judged by its status alone: a 200 whose body breaks off
// still made the account active.
TEST_F(AccountsCommands, WebsiteSetActiveReadsNoBodyOfASuccess) {
  using Raw = testkit::RawHttpServer;
  // The POST gets an incomplete body followed by a closed connection, while the GET gets a
  // complete list. Reading the first body would turn the success into an error, and the list would
  // not follow.
  Raw raw([](const Raw::Request& r) -> Raw::Answer {
    if (r.method == "POST") return {testkit::http_reply(R"({"ok")", 100), Raw::Then::close};
    return {testkit::http_reply(kTwoAccounts)};
  });
  config.link_api_url = raw.url();
  store_token();
  EXPECT_EQ(
      answer_text(accounts_set_active(account_store, config, user, client, "w-2")),
      R"([{"uuid":"w-1","name":"Een","active":false},{"uuid":"w-2","name":"Twee","active":true}])");
}

TEST_F(AccountsCommands, WebsiteRemoveUnlinksWhenAtMostOneAccountIsLeft) {
  struct Case {
    const char* what;
    bool token;
    std::string list;
  };
  const Case cases[] = {
      {"no token", false, kTwoAccounts},
      {"one account", true, R"({"accounts":[{"uuid":"w-1","name":"Een","active":true}]})"},
      {"no account", true, R"({"accounts":[]})"},
  };
  site.set(kUnlink, Reply{204, ""});
  site.set(kRemove, Reply{204, ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the token of the previous case, so that the "no token" case depends on its own flag
    // alone.
    store.backend->reset();
    if (c.token) store.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
    write_link("w-1", "Een");
    site.set(kList, Reply{200, c.list});
    // The site counts requests over all cases, so each one is measured from its own starting
    // point.
    const auto unlinks = site.count(kUnlink);
    // This uuid is in none of the lists, which shows that the number of accounts decides and not
    // the uuid.
    EXPECT_EQ(
        answer_text(accounts_remove(pending, account_store, config, user, client, "iets-anders")),
        "[]");
    // Without a token there is no unlink request, yet the local link record is still emptied, as
    // the checks below show.
    EXPECT_EQ(site.count(kUnlink), unlinks + (c.token ? 1 : 0));
    EXPECT_FALSE(store.backend->peek(std::string(weblink::kLinkTokenEntry)).has_value());
    EXPECT_FALSE(weblink::load_link_file().uuid.has_value());
  }
  // A reply for the remove path was ready, but with fewer than two accounts left it must not be
  // used.
  EXPECT_EQ(site.count(kRemove), 0u);
}

// Without the website's own list nothing is unlinked: the player keeps every
// account and sees why.
TEST_F(AccountsCommands, WebsiteRemoveKeepsTheLinkWhenTheListFails) {
  store_token();
  write_link("w-1", "Een");
  site.set(kList, Reply{500, R"({"error":"Even niet."})"});
  EXPECT_EQ(answer_text(accounts_remove(pending, account_store, config, user, client, "w-1")),
            "error: Even niet.");
  // A bare array is not the expected object with "accounts". Reading it as "no accounts" would
  // unlink the player, so it has to be an error.
  site.set(kList, Reply{200, "[]"});
  EXPECT_EQ(answer_text(accounts_remove(pending, account_store, config, user, client, "w-1")),
            "error: Onverwacht antwoord: antwoord niet leesbaar");
  // An unreachable secret store is not the same as a missing token: the command must fail here,
  // whereas a missing token would clear the link.
  store.backend->set_unavailable(true);
  auto locked = accounts_remove(pending, account_store, config, user, client, "w-1");
  ASSERT_FALSE(locked.has_value());
  EXPECT_TRUE(locked.error().text().starts_with("sleutelbos: ")) << locked.error();
  // Made available again first, so that the check below looks at the stored token itself.
  store.backend->set_unavailable(false);

  EXPECT_TRUE(token_stored());
  EXPECT_EQ(weblink::load_link_file().uuid, "w-1");
  // Neither request went out in any of the three failures.
  EXPECT_EQ(site.count(kUnlink) + site.count(kRemove), 0u);
}

TEST_F(AccountsCommands, WebsiteRemoveOfOneOfSeveral) {
  store_token();
  // Two accounts, so the command goes on to remove one instead of unlinking.
  site.set(kList, Reply{200, kTwoAccounts});
  site.set(kRemove, Reply{403, R"({"error":"Mag niet."})"});
  EXPECT_EQ(answer_text(accounts_remove(pending, account_store, config, user, client, "w-1")),
            "error: Mag niet.");

  site.set(kRemove, Reply{200, ""});
  // The list changes at the moment the remove request arrives: the count beforehand sees two
  // accounts and the listing afterwards sees one. With the shorter list in place from the start
  // the command would unlink instead.
  site.before(kRemove, [this] {
    site.set(kList, Reply{200, R"({"accounts":[{"uuid":"w-2","name":"Twee","active":true}]})"});
  });
  EXPECT_EQ(answer_text(accounts_remove(pending, account_store, config, user, client, "w-1")),
            R"([{"uuid":"w-2","name":"Twee","active":true}])");
  // The refused attempt was recorded as well, so the last entry is the one that belongs to this
  // removal.
  EXPECT_EQ(site.seen(kRemove).back().body, R"({"uuid":"w-1"})");
  EXPECT_EQ(site.seen(kRemove).back().authorization, "Bearer tok");
  EXPECT_TRUE(token_stored());
  EXPECT_EQ(site.count(kUnlink), 0u);
}

// ---- Microsoft accounts mode ------------------------------------------------------------

TEST_F(AccountsCommands, MicrosoftListMarksTheCurrentAccount) {
  // With a token stored the website could have answered too, so the zero requests below prove that
  // the session takes precedence.
  store_token();
  sign_in(kA);
  sign_in(kB);
  const std::string list = R"([{"uuid":")" + kA + R"(","name":"n-)" + kA + R"(","active":false},)" +
                           R"({"uuid":")" + kB + R"(","name":"n-)" + kB + R"(","active":true}])";
  EXPECT_EQ(answer_text(accounts_list(config, user, client, store)), list);
  EXPECT_EQ(site.total(), 0u);

  // Playing through the official launcher turns to the website's accounts.
  config.azure_client_id = "";
  EXPECT_EQ(answer_text(accounts_list(config, user, client, store)),
            "[]");  // the website has no list set
  EXPECT_EQ(site.count(kList), 1u);
}

TEST_F(AccountsCommands, MicrosoftSetActive) {
  sign_in(kA);
  sign_in(kB);
  sign_in(kC);
  // kC signed in last and is current, so activating kA has to swap both the session and the
  // refresh token.
  auto reply = accounts_set_active(account_store, config, user, client, kA);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE((*reply)[0].active);
  EXPECT_EQ(current_account(), kA);
  EXPECT_EQ(auth::read_secret(store, auth::kRefreshTokenEntry), "rt-" + kA);

  // Removes the secret kept for kB alone while its row stays in the remembered list. Activating it
  // must then fail with the same text as an id that was never remembered.
  auth::delete_secret(store, "session:" + kB);
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, kB)),
            "error: Dit account is niet meer opgeslagen; log opnieuw in.");
  EXPECT_EQ(answer_text(accounts_set_active(account_store, config, user, client, "onbekend")),
            "error: Dit account is niet meer opgeslagen; log opnieuw in.");
  // Both refusals must leave the earlier switch to kA in force.
  EXPECT_EQ(current_account(), kA);
  EXPECT_EQ(site.total(), 0u);
}

TEST_F(AccountsCommands, MicrosoftRemoveOfTheCurrentAccount) {
  sign_in(kA);
  sign_in(kB);
  sign_in(kC);
  // Removing the current account passes its role to kA, the first one left, and not to kB, which
  // signed in later.
  const std::string expected = R"([{"uuid":")" + kA + R"(","name":"n-)" + kA +
                               R"(","active":true},{"uuid":")" + kB + R"(","name":"n-)" + kB +
                               R"(","active":false}])";
  EXPECT_EQ(answer_text(accounts_remove(pending, account_store, config, user, client, kC)),
            expected);
  EXPECT_EQ(current_account(), kA);
  // The session kept under the account's own name must go as well, not just its row in the list.
  EXPECT_FALSE(auth::read_secret(store, "session:" + kC).has_value());
  EXPECT_EQ(site.total(), 0u);
}

}  // namespace
}  // namespace signin
