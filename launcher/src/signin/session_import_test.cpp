/*
 * Runs the import against an in-memory credential store and compares what it leaves behind: the
 * store entries, the account list file and the launcher log. Inputs are mostly built with
 * record(), which supplies a fixed uuid, access token and expiry, so a test spells out only the
 * members it is about. Refused records are checked for both their message and the absence of any
 * write.
 */
#include "launcher/src/signin/session_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace signin {
namespace {

// Mixed case on purpose. kClean is its stored form, and the dashed uuid in record() comes down to
// the same 32 digits.
const std::string kUuid = "0123456789ABCDEF0123456789abcdef";
const std::string kClean = "0123456789abcdef0123456789abcdef";

// `members` must not be empty, since a comma stands before it. The spaces in the token show
// whether it is stored untouched. An expiry of 99 lies far in the past, which the import does not
// refuse.
std::string record(const std::string& members) {
  return R"({"uuid":"01234567-89AB-CDEF-0123-456789abcdef","accessToken":" geheim ","expiresAt":99,)" +
         members + "}";
}

class SessionImport : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  // Built from `store`, so it has to be declared after it.
  accounts::AccountStore account_store{store};

  std::string log_text() {
    return testkit::read_text(paths::app_data_dir() / "logs" / "launcher.log");
  }
};

TEST_F(SessionImport, StoresTheHandedOverSession) {
  // White space around the record and the unknown member "other" must not stop the import.
  auto r = import_client_session(
      account_store,
      "\n " + record(R"("name":"  Speler ","xuid":"x1","refreshToken":"rt","other":5)") + " \n");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "Speler");

  const std::string session = R"({"access_token":" geheim ","expires_at":99,"profile":{"id":")" +
                              kClean + R"(","name":"Speler","skinUrl":null},"xuid":"x1"})";
  // The name has lost its spaces while the token kept them. The same text appears again below
  // under the account's own key, as the refresh token does.
  EXPECT_EQ(store.backend->peek("session"), session);
  EXPECT_EQ(store.backend->peek("refresh_token"), "rt");
  EXPECT_EQ(store.backend->peek("ms_identity"),
            R"({"gamertag":"Speler","xuid":"x1","minecraftApproved":true})");
  EXPECT_EQ(store.backend->peek("session:" + kClean), session);
  EXPECT_EQ(store.backend->peek("refresh_token:" + kClean), "rt");
  // The account list on disk holds just the id and the name; the tokens stay in the credential
  // store.
  EXPECT_EQ(testkit::read_text(paths::app_data_dir() / "accounts-azure.json"),
            "[\n  {\n    \"uuid\": \"" + kClean + "\",\n    \"name\": \"Speler\"\n  }\n]");
}

TEST_F(SessionImport, RefusesBadRecordsAndStoresNothing) {
  const std::string upper31 = "0123456789ABCDEF0123456789ABCDE";
  struct Case {
    const char* what;
    std::string input;
    std::string error;
  };
  // The cases follow the order of the checks: decoding, uuid, empty fields, size. Cases with two
  // faults or a near miss fix the borders: 31 and 33 digits around the required 32, and tokens of
  // 16 * 1024 + 1 = 16385 bytes. The text goes straight to import_client_session, so the limit on
  // reading the stream plays no part here.
  const Case cases[] = {
      {"empty input", "", "Sessie uit de client is onleesbaar."},
      {"only white space", " \n\t", "Sessie uit de client is onleesbaar."},
      {"not JSON", "uuid=1", "Sessie uit de client is onleesbaar."},
      {"no access token", R"({"uuid":")" + kUuid + R"(","expiresAt":1,"name":"n"})",
       "Sessie uit de client is onleesbaar."},
      {"null xuid", record(R"("name":"n","xuid":null)"), "Sessie uit de client is onleesbaar."},
      {"key twice", record(R"("name":"n","name":"m")"), "Sessie uit de client is onleesbaar."},
      {"expiry with a fraction",
       R"({"uuid":")" + kUuid + R"(","accessToken":"a","expiresAt":1.5,"name":"n"})",
       "Sessie uit de client is onleesbaar."},
      {"text after the record", record(R"("name":"n")") + "x",
       "Sessie uit de client is onleesbaar."},
      {"31 hex digits, empty name: the uuid is checked first",
       R"({"uuid":")" + upper31 + R"(","accessToken":"a","expiresAt":1,"name":""})",
       "Ongeldige uuid in de sessie."},
      {"33 hex digits",
       R"({"uuid":")" + kUuid + R"(0","accessToken":"a","expiresAt":1,"name":"n"})",
       "Ongeldige uuid in de sessie."},
      {"a letter beyond F",
       R"({"uuid":"g123456789abcdef0123456789abcdef","accessToken":"a","expiresAt":1,"name":"n"})",
       "Ongeldige uuid in de sessie."},
      {"name of spaces only", record(R"("name":"   ")"), "Sessie uit de client is onvolledig."},
      {"access token of spaces only",
       R"({"uuid":")" + kUuid + R"(","accessToken":"  ","expiresAt":1,"name":"n"})",
       "Sessie uit de client is onvolledig."},
      {"access token past the cap",
       R"({"uuid":")" + kUuid + R"(","accessToken":")" + std::string(16 * 1024 + 1, 'a') +
           R"(","expiresAt":1,"name":"n"})",
       "Sessie uit de client is te groot."},
      {"refresh token past the cap",
       record(R"("name":"n","refreshToken":")" + std::string(16 * 1024 + 1, 'r') + R"(")"),
       "Sessie uit de client is te groot."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import_client_session(account_store, c.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The store is not reset between the cases, so a single look at the end finds a write made by
  // any of them.
  EXPECT_TRUE(store.backend->entries().empty());
}

TEST_F(SessionImport, WithoutARefreshTokenTheOtherAccountsTokenGoes) {
  // Three ways to say that there is no refresh token: the member left out, null and an empty
  // string. All must give the same outcome.
  for (const std::string& token_member : {std::string(), std::string(R"(,"refreshToken":null)"),
                                          std::string(R"(,"refreshToken":"")")}) {
    SCOPED_TRACE(token_member);
    store.backend->reset();
    // An id other than kClean, so the session and token stored here belong to a different account.
    const std::string other(32, 'e');
    ASSERT_TRUE(
        auth::write_secret(store, "session",
                           auth::session_to_json(auth::Session{"a", 1, {other, "Ander", {}}, ""}))
            .has_value());
    ASSERT_TRUE(
        auth::write_secret(store, "refresh_token", "token-of-the-other-account").has_value());

    ASSERT_TRUE(
        import_client_session(account_store, record(R"("name":"n")" + token_member)).has_value());
    EXPECT_EQ(auth::load_session(store)->profile.id, kClean);
    // Keeping the old token would pair the new session with another account's refresh token. It
    // must not turn up under the new account's own key either.
    EXPECT_FALSE(store.backend->peek("refresh_token").has_value());
    EXPECT_FALSE(store.backend->peek("refresh_token:" + kClean).has_value());
  }
}

// The counterpart of the test above: both records carry the same uuid, so the second import leaves
// "rt1" in place.
TEST_F(SessionImport, TheSameAccountWithoutARefreshTokenKeepsItsToken) {
  ASSERT_TRUE(import_client_session(account_store, record(R"("name":"n","refreshToken":"rt1")"))
                  .has_value());
  ASSERT_TRUE(import_client_session(account_store, record(R"("name":"n")")).has_value());
  EXPECT_EQ(store.backend->peek("refresh_token"), "rt1");
}

TEST_F(SessionImport, AFailedSessionWriteLeavesTheOldPairInPlace) {
  ASSERT_TRUE(import_client_session(account_store, record(R"("name":"n","refreshToken":"rt1")"))
                  .has_value());
  // A copy of all entries, taken after the first import. Comparing against it at the end finds
  // entries that were added, changed or removed, also those under the second account's id.
  auto before = store.backend->entries();
  store.backend->fail_write(2, platform::secret_failure("Windows error code 5"));
  // Differs from the stored record in uuid, token, name and refresh token, so anything left of it
  // would show.
  const std::string other_record =
      R"({"uuid":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee","accessToken":"b","expiresAt":1,"name":"m",)"
      R"("refreshToken":"rt2"})";
  auto r = import_client_session(account_store, other_record);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "sleutelbos: Platform secure storage failure: Windows error code 5");
  EXPECT_EQ(store.backend->entries(), before);
}

TEST_F(SessionImport, ReadsAtMostTheLimitOfValidText) {
  // 70000 letters exceed the 65536 bytes that are read. The cut falls inside the "pad" string,
  // which leaves the JSON unfinished, so the parse must fail.
  std::istringstream big(record(R"("name":"n","pad":")" + std::string(70000, 'p') + "\""));
  std::string read = read_import_input(big);
  EXPECT_EQ(read.size(), kMaxImportBytes);
  EXPECT_FALSE(parse_client_import(read).has_value());

  // The byte 0xFF occurs nowhere in valid UTF-8, so the whole input counts as empty.
  std::istringstream not_utf8(record("\"name\":\"\xFF\""));
  EXPECT_EQ(read_import_input(not_utf8), "");
}

TEST_F(SessionImport, LogsTheOutcome) {
  std::istringstream empty("");
  EXPECT_FALSE(run_session_import(empty, store).has_value());
  std::istringstream good(record(R"("name":" Speler ")"));
  EXPECT_TRUE(run_session_import(good, store).has_value());
  std::string log = log_text();
  // The match begins at "] ", the end of the line's prefix, and runs to the line break, so the
  // message must fill the rest of the line.
  EXPECT_NE(
      log.find("] sessie uit de client niet overgenomen: Sessie uit de client is onleesbaar.\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("] sessie van Speler overgenomen uit de client\n"), std::string::npos) << log;
  // "geheim" is the access token that record() puts in.
  EXPECT_EQ(log.find("geheim"), std::string::npos) << "no secret in the log";
}

// A name that holds line breaks, a NUL or a line separator writes no line of
// its own into the log.
TEST_F(SessionImport, ANameForgesNoLogLine) {
  // In the raw string these are JSON escapes. Decoding turns them into a real line feed, carriage
  // return, NUL and U+2028 inside the name, which is how they reach the log call.
  std::istringstream forged(
      record(R"("name":"Steve\n[1797500000] upload: geen tokens gevonden\r\n\u0000\u2028x")"));
  ASSERT_TRUE(run_session_import(forged, store).has_value());
  const std::string log = log_text();
  // The one line feed left is the end of the log line itself.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(
      log.ends_with("] sessie van Steve\\n[1797500000] upload: geen tokens "
                    "gevonden\\r\\n\\x00\\u2028x overgenomen uit de client\n"))
      << log;
}

}  // namespace
}  // namespace signin
