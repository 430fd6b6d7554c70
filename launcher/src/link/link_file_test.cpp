/*
 * Checks the link record and the link token against a file under a temporary environment and a
 * credential store held in memory. The tests write link.json as raw text or through
 * save_link_file, call the loaders, and then compare both the returned token and the exact bytes
 * left in the file. Several make the store fail on purpose, because the kind of failure decides
 * whether the token stays in the file.
 */
#include "launcher/src/link/link_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace weblink {
namespace {

class LinkFile : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;

  std::filesystem::path file() { return paths::app_data_dir() / "link.json"; }
  void write_file(const std::string& text) { testkit::write_text(file(), text); }
  std::string read_file() { return testkit::read_text(file()); }
};

TEST_F(LinkFile, Reading) {
  struct Case {
    const char* what;
    std::string text;
    Stored expected;
  };
  // The two cases with a wrongly typed member expect an empty record although their other member
  // is good: decoding is all or nothing. An unknown member, by contrast, does no harm.
  const Case cases[] = {
      {"all three", R"({"token":"t","name":"N","uuid":"u"})", {"u", "N", "t"}},
      {"empty object", "{}", {}},
      {"nulls", R"({"uuid":null,"name":null})", {}},
      {"extra member", R"({"uuid":"u","extra":[1]})", {"u", std::nullopt, std::nullopt}},
      {"uuid a number", R"({"uuid":5,"name":"N"})", {}},
      {"name a boolean", R"({"uuid":"u","name":true})", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"uuid\":\"u\"}", {}},
      {"not UTF-8", "{\"uuid\":\"\xFF\"}", {}},
      {"text after the object", R"({"uuid":"u"} {})", {}},
      {"an array", R"(["u","N","t"])", {}},
  };
  // Stored has no equality operator, so its members are compared one by one.
  auto same = [](const Stored& a, const Stored& b) {
    return a.uuid == b.uuid && a.name == b.name && a.token == b.token;
  };
  // No file has been written yet, so this covers the missing file.
  EXPECT_TRUE(same(load_link_file(), Stored{}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c.text);
    EXPECT_TRUE(same(load_link_file(), c.expected));
  }
}

TEST_F(LinkFile, WritingIsByteExact) {
  ASSERT_TRUE(save_link_file(store, Stored{"u", std::nullopt, std::nullopt}).has_value());
  EXPECT_EQ(read_file(), "{\n  \"uuid\": \"u\",\n  \"name\": null\n}");
  // The accented letter must come out as its two raw UTF-8 bytes, not as an escape, and the token
  // is written because the store is still empty.
  ASSERT_TRUE(save_link_file(store, Stored{"u", "N\xC3\xA9", "t"}).has_value());
  EXPECT_EQ(read_file(),
            "{\n  \"uuid\": \"u\",\n  \"name\": \"N\xC3\xA9\",\n  \"token\": \"t\"\n}");

  // It may hold a legacy token: only we may read it, also when it was wider.
  ::chmod(file().c_str(), 0644);
  ASSERT_TRUE(save_link_file(store, Stored{"u", "N", "t"}).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LinkFile, NoTokenStaysInTheFileOnceTheStoreHoldsOne) {
  // The stored value differs from the one in the record on purpose: having an entry is enough to
  // keep the record's token out of the file, whatever that entry says.
  ASSERT_TRUE(auth::write_secret_entry(store, "launcher-link-token", "stored").has_value());
  ASSERT_TRUE(save_link_file(store, Stored{"u", "N", "legacy"}).has_value());
  EXPECT_EQ(read_file(), "{\n  \"uuid\": \"u\",\n  \"name\": \"N\"\n}");
}

TEST_F(LinkFile, LegacyTokenMovesIntoTheStore) {
  // The unknown member "x" is gone after the move, since the file is rewritten from the record.
  write_file(R"({"uuid":"u","name":"N","token":"legacy","x":1})");
  EXPECT_EQ(load_link_token(store), "legacy");
  EXPECT_EQ(store.backend->peek("launcher-link-token"), "legacy");
  EXPECT_EQ(read_file(), "{\n  \"uuid\": \"u\",\n  \"name\": \"N\"\n}");
  // The second call reads the store.
  write_file(R"({"uuid":"u","name":"N","token":"other"})");
  // The differing token shows which source answered. The file keeps "other" because a hit in the
  // store returns before link.json is read.
  EXPECT_EQ(load_link_token(store), "legacy");
  EXPECT_EQ(read_file(), R"({"uuid":"u","name":"N","token":"other"})");
}

TEST_F(LinkFile, ATokenTheStoreRefusesIsDropped) {
  write_file(R"({"uuid":"u","name":"N","token":"legacy"})");
  // This failure is not a no_access one, so the loader goes on to rewrite the file without the
  // token and reports none.
  store.backend->fail_write(1, platform::secret_failure("Windows error code 5"));
  EXPECT_EQ(load_link_token(store), std::nullopt);
  EXPECT_EQ(read_file(), "{\n  \"uuid\": \"u\",\n  \"name\": \"N\"\n}");
}

TEST_F(LinkFile, AnUnreachableStoreKeepsTheLegacyToken) {
  const std::string legacy = R"({"uuid":"u","name":"N","token":"legacy"})";
  write_file(legacy);
  store.backend->set_unavailable(true);
  auto checked = load_link_token_checked(store);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().text(),
            "sleutelbos: Couldn't access platform secure storage: the keyring is locked");
  // The unchecked loader turns the same error into "no token", yet the file must survive that call
  // too.
  EXPECT_EQ(load_link_token(store), std::nullopt);
  EXPECT_EQ(read_file(), legacy);

  // Reachable for the read, locked for the write.
  store.backend->set_unavailable(false);
  // The read finds no entry and the write then fails with no_access, which takes the early return
  // ahead of the file rewrite.
  store.backend->fail_write(1, platform::secret_no_access("the keyring is locked"));
  EXPECT_FALSE(load_link_token_checked(store).has_value());
  EXPECT_EQ(read_file(), legacy);

  // The planned failure is used up, so this call completes the move.
  EXPECT_EQ(load_link_token(store), "legacy");
}

TEST_F(LinkFile, NoTokenAnywhere) {
  EXPECT_EQ(load_link_token_checked(store).value(), std::nullopt);
  // A record without a token returns before any save, so the file keeps its compact form and gains
  // no "name" member.
  write_file(R"({"uuid":"u"})");
  EXPECT_EQ(load_link_token_checked(store).value(), std::nullopt);
  EXPECT_EQ(read_file(), R"({"uuid":"u"})");
}

TEST_F(LinkFile, UnlinkLocally) {
  ASSERT_TRUE(auth::write_secret_entry(store, "launcher-link-token", "t").has_value());
  write_file(R"({"uuid":"u","name":"N"})");
  ASSERT_TRUE(unlink_locally(store).has_value());
  EXPECT_FALSE(store.backend->peek("launcher-link-token").has_value());
  EXPECT_EQ(read_file(), "{\n  \"uuid\": null,\n  \"name\": null\n}");
  // Again, with nothing stored.
  ASSERT_TRUE(unlink_locally(store).has_value());
  EXPECT_EQ(read_file(), "{\n  \"uuid\": null,\n  \"name\": null\n}");

  // The token in the record must not show up in the reply to the page.
  EXPECT_EQ(base::json::write(link_reply(link_info(Stored{"u", std::nullopt, "t"}))),
            R"({"uuid":"u","name":null})");
}

}  // namespace
}  // namespace weblink
