/*
 * Checks the JSON forms of the sign-in records and how they are stored. The first tests pin the
 * exact text written and which inputs are refused, without any store. The later ones share a
 * fixture with an in-memory store whose backend can be inspected, made unreachable or told to fail
 * a chosen write. With it they check that the session and the refresh token stay paired when an
 * account is replaced, including when a write fails halfway.
 */
#include "launcher/src/auth/session.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/test_store.h"

namespace auth {
namespace {

namespace json = base::json;

const std::string kId = "0123456789abcdef0123456789abcdef";

// The token and xuid are built from the id, so sessions of two accounts differ in each of those
// fields and a mix-up shows.
Session sample_session(const std::string& id = kId, const std::string& name = "Speler") {
  return Session{"token-" + id, 1700000000, Profile{id, name, std::nullopt}, "xuid-" + id};
}

TEST(SessionJson, WritesTheStoredFormExactly) {
  Session s = sample_session();
  // Compared as whole text, so a change in key order, spacing or the null for a missing skin
  // breaks the test.
  EXPECT_EQ(session_to_json(s),
            R"({"access_token":"token-0123456789abcdef0123456789abcdef","expires_at":1700000000,)"
            R"("profile":{"id":"0123456789abcdef0123456789abcdef","name":"Speler","skinUrl":null},)"
            R"("xuid":"xuid-0123456789abcdef0123456789abcdef"})");
  // Covers escaping: the quotes and the newline come out as backslash escapes, while the two UTF-8
  // bytes of the accented letter are written as they are.
  s.profile.skin_url = "https://textures.example/\"a\"";
  s.profile.name = "Sp\xC3\xA9ler\n";
  EXPECT_EQ(json::write(profile_to_json(s.profile)),
            R"({"id":"0123456789abcdef0123456789abcdef","name":"Spéler\n",)"
            R"("skinUrl":"https://textures.example/\"a\""})");
}

TEST(SessionJson, ReadingRules) {
  // Has no skinUrl, so the readable cases built on it also show that the key may be left out.
  const std::string profile = R"("profile":{"id":"i","name":"n"})";
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  // Each refused case departs from the readable form in one way, so a failure points at one rule.
  // The second case also shows that an expires_at of 0 is accepted. Entries 0 and 3 are used again
  // by index below, so new cases belong at the end.
  const Case cases[] = {
      {"all keys", R"({"access_token":"a","expires_at":5,)" + profile + R"(,"xuid":"x"})", true},
      {"keys in another order, white space around",
       "\n {\"xuid\":\"x\"," + profile + R"(,"expires_at":0,"access_token":"a"} )" + "\t", true},
      {"extra keys ignored",
       R"({"access_token":"a","expires_at":5,"extra":[1,{}],)" + profile + R"(,"xuid":"x"})", true},
      {"skinUrl null",
       R"({"access_token":"a","expires_at":5,"profile":{"id":"i","name":"n",)"
       R"("skinUrl":null},"xuid":"x"})",
       true},
      {"no xuid", R"({"access_token":"a","expires_at":5,)" + profile + "}", false},
      {"fraction", R"({"access_token":"a","expires_at":12.5,)" + profile + R"(,"xuid":"x"})",
       false},
      {"negative", R"({"access_token":"a","expires_at":-1,)" + profile + R"(,"xuid":"x"})", false},
      {"expiry as text", R"({"access_token":"a","expires_at":"5",)" + profile + R"(,"xuid":"x"})",
       false},
      {"null access token", R"({"access_token":null,"expires_at":5,)" + profile + R"(,"xuid":"x"})",
       false},
      {"key twice",
       R"({"access_token":"a","access_token":"b","expires_at":5,)" + profile + R"(,"xuid":"x"})",
       false},
      {"profile without name",
       R"({"access_token":"a","expires_at":5,"profile":{"id":"i"},"xuid":"x"})", false},
      {"text after the object",
       R"({"access_token":"a","expires_at":5,)" + profile + R"(,"xuid":"x"} x)", false},
      {"array form", R"(["a",5,["i","n",null],"x"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(session_from_json(c.text).has_value(), c.readable);
  }

  // Missing and null skinUrl read the same and write back as null.
  auto without = session_from_json(cases[0].text);
  // Entry 3 is the "skinUrl null" case; entry 0 leaves the key out.
  auto with_null = session_from_json(cases[3].text);
  ASSERT_TRUE(without && with_null);
  EXPECT_EQ(session_to_json(*without), session_to_json(*with_null));
  EXPECT_NE(session_to_json(*without).find(R"("skinUrl":null)"), std::string::npos);
}

TEST(SessionJson, IdentityStatusAndLinkInfo) {
  // Refused because minecraftApproved is missing: the flag does not fall back to its default of
  // false.
  EXPECT_FALSE(ms_identity_from_json(R"({"gamertag":"g","xuid":"x"})").has_value());
  // An empty xuid is accepted, as the key only has to be present. The keys are given in another
  // order than the declared one, which the written text below restores.
  auto identity = ms_identity_from_json(R"({"minecraftApproved":true,"xuid":"","gamertag":"g"})");
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(json::write(ms_identity_to_json(*identity)),
            R"({"gamertag":"g","xuid":"","minecraftApproved":true})");

  // Both optional members are empty here, and both keys must still appear, as null.
  MsStatus status{*identity, std::nullopt, std::nullopt};
  EXPECT_EQ(json::write(ms_status_to_json(status)),
            R"({"identity":{"gamertag":"g","xuid":"","minecraftApproved":true},)"
            R"("profile":null,"note":null})");
  status.profile = Profile{"i", "n", "s"};
  EXPECT_EQ(json::write(ms_status_to_json(status)),
            R"({"identity":{"gamertag":"g","xuid":"","minecraftApproved":true},)"
            R"("profile":{"id":"i","name":"n","skinUrl":"s"},"note":null})");

  EXPECT_EQ(json::write(link_info_to_json(LinkInfo{})), R"({"uuid":null,"name":null})");
  EXPECT_EQ(json::write(link_info_to_json(LinkInfo{"u", std::nullopt})),
            R"({"uuid":"u","name":null})");
}

// GoogleTest builds a new fixture for each test, so entries and planned failures do not carry over
// from one test to the next.
class StoredRecords : public ::testing::Test {
 protected:
  test_support::MemoryStore store;
};

TEST_F(StoredRecords, LoadSessionAndIdentity) {
  EXPECT_FALSE(load_session(store).has_value());
  Session long_session = sample_session();
  long_session.access_token = std::string(3000, 't');  // a real token is this long
  ASSERT_TRUE(write_secret(store, kSessionEntry, session_to_json(long_session)).has_value());
  // The 3000-character token makes the session too long for one entry, so a second part must
  // exist. This shows that the load below really joins parts.
  ASSERT_TRUE(store.backend->peek("session#2").has_value());
  auto loaded = load_session(store);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->access_token, long_session.access_token);
  EXPECT_EQ(loaded->profile.id, kId);

  // Placed through the backend, bypassing write_secret: valid JSON, but without the other required
  // keys.
  store.backend->put("session", R"({"access_token":"a"})");
  EXPECT_FALSE(load_session(store).has_value());
  // The same bad entry is a success holding nothing in the checked load, whereas the unreachable
  // store below must be an error.
  EXPECT_EQ(load_session_checked(store).value(), std::nullopt);
  store.backend->set_unavailable(true);
  EXPECT_FALSE(load_session_checked(store).has_value());
  store.backend->set_unavailable(false);

  save_ms_identity(store, MsIdentity{"Gamer", "123", true});
  EXPECT_EQ(store.backend->peek("ms_identity"),
            R"({"gamertag":"Gamer","xuid":"123","minecraftApproved":true})");
  EXPECT_EQ(load_ms_identity(store)->gamertag, "Gamer");
  // Counts writes from here on, so 1 is the very next one, made by the save below.
  store.backend->fail_write(1, platform::secret_failure("x"));
  save_ms_identity(store, MsIdentity{"Other", "", false});  // the failure is dropped
  // The earlier identity is still there, so the failed save neither replaced nor removed it.
  EXPECT_EQ(load_ms_identity(store)->gamertag, "Gamer");
}

// The current session and refresh token always belong to one account.
TEST_F(StoredRecords, ReplaceCurrentSessionKeepsSessionAndTokenPaired) {
  const std::string a = kId;
  const std::string b(32, 'b');
  struct Case {
    const char* what;
    bool previous_is_a;       // else: no previous session
    std::string new_account;  // account of the new session
    std::optional<std::string> new_token;
    // The refresh token that must be stored after the call; empty means the entry must be gone.
    std::optional<std::string> expected_token;
  };
  const Case cases[] = {
      {"same account without a token keeps its token", true, a, std::nullopt, "token-a"},
      {"another account without a token drops the old token", true, b, std::nullopt, std::nullopt},
      {"no readable previous session drops the token", false, b, std::nullopt, std::nullopt},
      {"another account with a token", true, b, "token-b", "token-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case stored, so that "no previous session" holds where it is
    // claimed.
    store.backend->reset();
    if (c.previous_is_a) {
      ASSERT_TRUE(
          write_secret(store, kSessionEntry, session_to_json(sample_session(a))).has_value());
    }
    // Stored in all cases, even without a previous session, so the third case has a token of
    // unknown owner to drop.
    ASSERT_TRUE(write_secret(store, kRefreshTokenEntry, "token-a").has_value());
    auto r = replace_current_session(store, session_to_json(sample_session(c.new_account)),
                                     c.new_account, c.new_token);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(load_session(store)->profile.id, c.new_account);
    EXPECT_EQ(read_secret(store, kRefreshTokenEntry), c.expected_token);
  }
}

TEST_F(StoredRecords, AFailedSessionWriteGivesTheOldSessionItsTokenBack) {
  // Without an old token there is nothing to put back, and the new one must be removed instead.
  for (bool had_token : {true, false}) {
    SCOPED_TRACE(had_token);
    store.backend->reset();
    ASSERT_TRUE(write_secret(store, kSessionEntry, session_to_json(sample_session())).has_value());
    if (had_token) {
      ASSERT_TRUE(write_secret(store, kRefreshTokenEntry, "token-a").has_value());
    }
    // Write 1 is the new refresh token, write 2 the session.
    store.backend->fail_write(2, platform::secret_no_access("the keyring is locked"));
    auto r = replace_current_session(store, session_to_json(sample_session(std::string(32, 'b'))),
                                     std::string(32, 'b'), "token-b");
    ASSERT_FALSE(r.has_value());
    // The error must be that of the session write, not of the clean-up that follows it.
    EXPECT_EQ(r.error().text(),
              "sleutelbos: Couldn't access platform secure storage: the keyring is locked");
    // The old account must still be current, with its own token or with none, and never with
    // "token-b".
    EXPECT_EQ(load_session(store)->profile.id, kId);
    EXPECT_EQ(read_secret(store, kRefreshTokenEntry),
              had_token ? std::optional<std::string>("token-a") : std::nullopt);
  }
}

// The new account comes without a token, so a call that went on after the failed read would
// replace the session and delete "token-a".
TEST_F(StoredRecords, ReplaceCurrentSessionChangesNothingWhenTheStoreIsUnreachable) {
  ASSERT_TRUE(write_secret(store, kSessionEntry, session_to_json(sample_session())).has_value());
  ASSERT_TRUE(write_secret(store, kRefreshTokenEntry, "token-a").has_value());
  // A snapshot of all entries, so an added, changed or removed one shows up in the final
  // comparison.
  auto before = store.backend->entries();
  store.backend->set_unavailable(true);
  EXPECT_FALSE(
      replace_current_session(store, "{}", std::string(32, 'b'), std::nullopt).has_value());
  store.backend->set_unavailable(false);
  EXPECT_EQ(store.backend->entries(), before);
}

}  // namespace
}  // namespace auth
