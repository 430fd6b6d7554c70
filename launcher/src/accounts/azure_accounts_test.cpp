/*
 * Tests the account list and AccountStore against an in-memory credential store and a temporary
 * environment. The fixture's sign_in() writes the current entries directly and then calls
 * remember_azure_account(), so remembering is tested apart from AccountStore::sign_in(), which has
 * tests of its own. Checks read back the JSON file and the raw entries, which shows both what an
 * operation changed and what it had to leave alone. The last test runs sign-ins on several threads
 * to exercise the store's lock.
 */
#include "launcher/src/accounts/azure_accounts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace accounts {
namespace {

using auth::read_secret;
using auth::write_secret;

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

// The access token and the default name are built from the id, so a record shows whose it is.
// Passing a name gives the same account a different session text, which tells a rewritten copy
// from an old one.
auth::Session session_of(const std::string& id, const std::string& name = "") {
  return auth::Session{"token-" + id, 1, auth::Profile{id, name.empty() ? "n-" + id : name, {}},
                       "x"};
}

// Keeps the order of the file, so that tests can check which account is least recently remembered.
std::vector<std::string> uuids() {
  std::vector<std::string> out;
  for (const auto& a : load_azure_accounts()) out.push_back(a.uuid);
  return out;
}

// `store` is declared before `accounts` because members are built in that order and `accounts` is
// made from it. Both reach the same entries, so tests can prepare and inspect through `store` what
// `accounts` works on.
class AzureAccounts : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  AccountStore accounts{store};

  std::filesystem::path file() { return paths::app_data_dir() / "accounts-azure.json"; }

  // Signs an account in the way the sign-in does: current session and token,
  // then remembered.
  void sign_in(const std::string& id, bool with_token = true) {
    // An ASSERT in a helper returns from the helper only; the calling test goes on after a failure
    // here.
    ASSERT_TRUE(write_secret(store, "session", auth::session_to_json(session_of(id))).has_value());
    if (with_token) {
      ASSERT_TRUE(write_secret(store, "refresh_token", "rt-" + id).has_value());
    } else {
      // The token of the account signed in before would otherwise still be there, and remembering
      // would copy it as this account's, because the current session is already this one's.
      auth::delete_secret(store, "refresh_token");
    }
    ASSERT_TRUE(accounts.remember_azure_account(session_of(id)).has_value());
  }
  // An empty string stands for no current account, whether the session is missing or cannot be
  // read.
  std::string current() {
    auto s = auth::load_session(store);
    return s ? s->profile.id : "";
  }
};

TEST_F(AzureAccounts, FileFormatAndReading) {
  EXPECT_TRUE(load_azure_accounts().empty());
  ASSERT_TRUE(save_azure_accounts({}).has_value());
  // An empty list is written as an array, not as an empty file, so it reads back as a valid list.
  EXPECT_EQ(testkit::read_text(file()), "[]");
  ASSERT_TRUE(save_azure_accounts({{"u1", "Een"}, {"u2", "Tw\"ee"}}).has_value());
  EXPECT_EQ(testkit::read_text(file()),
            "[\n  {\n    \"uuid\": \"u1\",\n    \"name\": \"Een\"\n  },\n"
            "  {\n    \"uuid\": \"u2\",\n    \"name\": \"Tw\\\"ee\"\n  }\n]");

  struct Case {
    const char* what;
    std::string text;
    std::size_t rows;
  };
  // The second case holds one good row and one bad one and still expects 0 rows: a list is read
  // whole or not at all.
  const Case cases[] = {
      {"extra members ignored", R"([{"uuid":"u","name":"n","x":1}])", 1},
      {"a row without name", R"([{"uuid":"u","name":"n"},{"uuid":"v"}])", 0},
      {"a member twice", R"([{"uuid":"u","uuid":"v","name":"n"}])", 0},
      {"a number for a name", R"([{"uuid":"u","name":1}])", 0},
      {"not an array", R"({"uuid":"u","name":"n"})", 0},
      {"text after the array", R"([] [])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_text(file(), c.text);
    EXPECT_EQ(load_azure_accounts().size(), c.rows);
  }
}

TEST_F(AzureAccounts, RememberingMovesTheAccountToTheEnd) {
  sign_in(kA);
  sign_in(kB);
  sign_in(kC);
  ASSERT_TRUE(accounts.remember_azure_account(session_of(kA, "Nieuw")).has_value());
  // A was first in A, B, C; remembering it again moves it behind C instead of adding a second row.
  EXPECT_EQ(uuids(), (std::vector<std::string>{kB, kC, kA}));
  EXPECT_EQ(load_azure_accounts().back().name, "Nieuw");
  EXPECT_EQ(read_secret(store, "session:" + kA), auth::session_to_json(session_of(kA, "Nieuw")));
  // C's session is current when A is remembered again, so no token is copied in that step and B's
  // copy keeps its own value.
  EXPECT_EQ(read_secret(store, "refresh_token:" + kB), "rt-" + kB);
}

TEST_F(AzureAccounts, RememberNeverCopiesAnotherAccountsToken) {
  sign_in(kA);
  // B is remembered while A is still the current account.
  ASSERT_TRUE(accounts.remember_azure_account(session_of(kB)).has_value());
  // B does get a row and a session copy, but the current token is "rt-" plus A's id and must not
  // end up under B.
  EXPECT_FALSE(read_secret(store, "refresh_token:" + kB).has_value());
  EXPECT_EQ(read_secret(store, "refresh_token:" + kA), "rt-" + kA);
}

TEST_F(AzureAccounts, ForgettingTheCurrentAccount) {
  struct Case {
    const char* what;
    bool b_has_session_copy;
    bool b_has_token_copy;
    std::string expected_current;
    std::optional<std::string> expected_token;
  };
  // B is the account that has to take over in each case; the cases differ in which of its copies
  // are left. Without a session copy the token copy alone is of no use, so the third case ends
  // with neither a session nor a token.
  const Case cases[] = {
      {"B becomes current with both copies", true, true, kB, "rt-" + kB},
      {"B without a token copy", true, false, kB, std::nullopt},
      {"B without a session copy: nobody is current", false, true, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Together with the reset below, this keeps the rows and entries of one case out of the next.
    testkit::TempEnv fresh_env;
    store.backend->reset();
    sign_in(kB);
    sign_in(kC);
    sign_in(kA);
    // The copies can only be removed after the sign-ins, because sign_in(kB) writes both of them.
    if (!c.b_has_session_copy) auth::delete_secret(store, "session:" + kB);
    if (!c.b_has_token_copy) auth::delete_secret(store, "refresh_token:" + kB);
    ASSERT_TRUE(accounts.remember_azure_account(session_of(kC)).has_value());  // order B, A, C
    // C becomes current here while "refresh_token" still holds A's token. If forgetting left that
    // entry in place, the token check below would find A's token instead of B's or none.
    ASSERT_TRUE(write_secret(store, "session", auth::session_to_json(session_of(kC))).has_value());

    accounts.forget_azure_account(kC);
    // B stays listed even when it could not be activated; only C's row goes.
    EXPECT_EQ(uuids(), (std::vector<std::string>{kB, kA}));
    EXPECT_EQ(current(), c.expected_current);
    EXPECT_EQ(read_secret(store, "refresh_token"), c.expected_token);
    EXPECT_FALSE(read_secret(store, "session:" + kC).has_value());
    EXPECT_FALSE(read_secret(store, "refresh_token:" + kC).has_value());
  }
}

TEST_F(AzureAccounts, ForgettingTheOnlyAccountAndOthers) {
  sign_in(kA);
  accounts.forget_azure_account(kA);
  EXPECT_EQ(testkit::read_text(file()), "[]");
  // Covers the current pair as well as the copies: with no row left there is no account to
  // activate, so nothing is written back.
  EXPECT_TRUE(store.backend->entries().empty());

  sign_in(kA);
  sign_in(kB);
  accounts.forget_azure_account(kA);  // not current
  // A is the front row but not the current account, so forgetting it must not touch B's current
  // pair.
  EXPECT_EQ(current(), kB);
  EXPECT_EQ(read_secret(store, "refresh_token"), "rt-" + kB);

  // An unlisted uuid: its entries go, the list is rewritten unchanged.
  ASSERT_TRUE(write_secret(store, "session:" + kC, "x").has_value());
  accounts.forget_azure_account(kC);
  EXPECT_FALSE(read_secret(store, "session:" + kC).has_value());
  EXPECT_EQ(uuids(), std::vector<std::string>{kB});

  // A uuid that would name a part of another entry deletes no entry.
  accounts.forget_azure_account(kB + "#0");
  EXPECT_EQ(current(), kB);
}

TEST_F(AzureAccounts, ActivateSwitchesTheCurrentPair) {
  sign_in(kA);
  // B gets a row and a session copy but no token copy, which the second half of the test needs.
  sign_in(kB, /*with_token=*/false);
  sign_in(kC);
  auto a = accounts.activate_azure_account(kA);
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->profile.id, kA);
  // The stored text is put back as it is, not encoded again from the parsed session, so the two
  // entries are equal to the byte.
  EXPECT_EQ(read_secret(store, "session"), read_secret(store, "session:" + kA));
  EXPECT_EQ(read_secret(store, "refresh_token"), "rt-" + kA);

  // B has no token of its own: A's token must not stay beside B's session.
  ASSERT_TRUE(accounts.activate_azure_account(kB).has_value());
  EXPECT_EQ(current(), kB);
  EXPECT_FALSE(read_secret(store, "refresh_token").has_value());
  EXPECT_EQ(uuids(), (std::vector<std::string>{kA, kB, kC}));  // the list is not changed
}

TEST_F(AzureAccounts, ActivateRefusesAndChangesNothing) {
  sign_in(kA);
  sign_in(kB);
  const std::string damaged(32, 'd');
  // Written directly because remember_azure_account() refuses unsafe uuids. Having "x#0", the
  // 65-byte uuid and the empty one in the list means that the uuid check, and not the look-up in
  // the list, has to refuse them; 65 is one more than the limit of 64.
  ASSERT_TRUE(save_azure_accounts({{kA, "a"},
                                   {kB, "b"},
                                   {damaged, "d"},
                                   {"x#0", "h"},
                                   {std::string(65, 'e'), "l"},
                                   {"", "e"}})
                  .has_value());
  // Valid JSON without `expires_at`. The text is 20 characters long and the reader notices the
  // missing member at the closing brace, hence column 20 in the expected error.
  ASSERT_TRUE(write_secret(store, "session:" + damaged, R"({"access_token":"a"})").has_value());
  auth::delete_secret(store, "session:" + kA);
  // Taken after the set-up, so that any write by a refused activation shows up as a difference.
  const auto before = store.backend->entries();

  struct Case {
    const char* what;
    std::string uuid;
    std::string error;
  };
  // The NUL case gives its length of 3 explicitly; without it the string would end at "a".
  const Case cases[] = {
      {"listed, but its session copy is gone", kA, std::string(kNotStoredText)},
      {"not listed", kC, std::string(kNotStoredText)},
      {"other letter case is another account", std::string(32, 'B'), std::string(kNotStoredText)},
      {"a part separator", "x#0", std::string(kNotStoredText)},
      {"too long", std::string(65, 'e'), std::string(kNotStoredText)},
      {"empty", "", std::string(kNotStoredText)},
      {"NUL", std::string("a\0b", 3), std::string(kNotStoredText)},
      {"damaged copy", damaged, "missing field `expires_at` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = accounts.activate_azure_account(c.uuid);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(store.backend->entries(), before);
  }

  store.backend->set_unavailable(true);
  // B is listed and has both copies, so only the locked store can make this fail. The error has to
  // be the store's own text, not the one for an account that is no longer stored.
  auto r = accounts.activate_azure_account(kB);
  store.backend->set_unavailable(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "sleutelbos: Couldn't access platform secure storage: the keyring is locked");
  EXPECT_EQ(store.backend->entries(), before);
}

TEST_F(AzureAccounts, SignInMakesTheAccountCurrentAndRemembersIt) {
  sign_in(kA);
  ASSERT_TRUE(accounts.sign_in(session_of(kB), std::string("rt-new")).has_value());
  EXPECT_EQ(current(), kB);
  EXPECT_EQ(read_secret(store, "refresh_token"), "rt-new");
  // Proves the order inside sign_in(): the copy can only hold "rt-new" if the current pair was
  // replaced before the account was remembered.
  EXPECT_EQ(read_secret(store, "refresh_token:" + kB), "rt-new");
  EXPECT_EQ(read_secret(store, "session:" + kB), auth::session_to_json(session_of(kB)));
  EXPECT_EQ(uuids(), (std::vector<std::string>{kA, kB}));

  // A store that cannot be written keeps the current account and the list.
  const auto before = store.backend->entries();
  store.backend->set_unavailable(true);
  auto refused = accounts.sign_in(session_of(kC), std::string("rt-c"));
  // The store is made available again before the checks, so that the reads below do not fail
  // because of the lock.
  store.backend->set_unavailable(false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("sleutelbos: ")) << refused.error().text();
  EXPECT_EQ(store.backend->entries(), before);
  // The list is a file and could still be written while the store is locked; C is absent because
  // sign_in() returns before it remembers the account.
  EXPECT_EQ(uuids(), (std::vector<std::string>{kA, kB}));
}

TEST_F(AzureAccounts, SignOutLeavesTheOtherAccountActive) {
  sign_in(kA);
  sign_in(kB);
  auth::save_ms_identity(store, auth::MsIdentity{"g", "x", true});

  accounts.sign_out();
  // B was current and A is the only row left, so A takes over with its own token.
  EXPECT_EQ(current(), kA);
  EXPECT_EQ(read_secret(store, "refresh_token"), "rt-" + kA);
  EXPECT_FALSE(auth::load_ms_identity(store).has_value());
  EXPECT_FALSE(read_secret(store, "session:" + kB).has_value());
  EXPECT_EQ(uuids(), std::vector<std::string>{kA});
}

TEST_F(AzureAccounts, SignOutWithADamagedSessionRemovesItsParts) {
  // No session is current yet, so A gets a row and a session copy but no token copy.
  ASSERT_TRUE(accounts.remember_azure_account(session_of(kA)).has_value());
  // Long enough to be stored in parts, "session#0" and "session#1". Changing a part makes the
  // record unreadable, so sign_out() cannot learn an account id and takes its fallback.
  ASSERT_TRUE(write_secret(store, "session", std::string(1500, 's')).has_value());
  ASSERT_TRUE(write_secret(store, "refresh_token", "rt").has_value());
  store.backend->put("session#1", "changed");  // digest mismatch
  accounts.sign_out();
  auto left = store.backend->entries();
  EXPECT_FALSE(left.contains("session"));
  EXPECT_FALSE(left.contains("session#0"));
  EXPECT_FALSE(left.contains("session#1"));
  EXPECT_FALSE(left.contains("refresh_token"));
  // A's copy and row survive, because without a readable session nothing says which account was
  // signed in.
  EXPECT_TRUE(left.contains("session:" + kA));
  EXPECT_EQ(uuids(), std::vector<std::string>{kA});
}

// Sign-ins that finish together each read, change and write the whole list:
// none of them may lose another's row.
TEST_F(AzureAccounts, SignInsAtTheSameTimeLoseNoAccount) {
  // 8 threads with 12 ids each give 96 accounts, all different.
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::set<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    std::vector<std::string> ids;
    for (int i = 0; i < kEach; ++i) {
      std::string id = std::to_string(t) + "-" + std::to_string(i);
      // Pads "3-7" with "f" to 32 characters. As "f" is not a digit, "1-1" and "1-11" stay
      // different after padding.
      id.resize(32, 'f');
      ids.push_back(id);
      expected.insert(id);
    }
    // `ids` is captured by copy because the vector ends with this loop pass while the thread may
    // still be running.
    threads.emplace_back([this, ids] {
      for (const auto& id : ids) {
        EXPECT_TRUE(accounts.sign_in(session_of(id), "rt-" + id).has_value());
        // A command beside the sign-ins: an account that is not listed.
        accounts.forget_azure_account(kA);
      }
    });
  }
  for (auto& t : threads) t.join();

  const auto listed = uuids();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // The set hides duplicates, so the sizes are compared too: a uuid listed twice would make the
  // list longer than 96.
  EXPECT_EQ(listed.size(), expected.size());
  // The current pair belongs to one account.
  const std::string now = current();
  // Which sign-in comes last differs from run to run, so the test only asks that the current
  // account is one of them and that the token is that same account's.
  ASSERT_TRUE(expected.contains(now));
  EXPECT_EQ(read_secret(store, "refresh_token"), "rt-" + now);
}

}  // namespace
}  // namespace accounts
