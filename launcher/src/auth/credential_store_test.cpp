/*
 * Tests the layout, replacement, reading and deletion of secrets against an in-memory store whose
 * raw entries the tests can inspect, damage or make fail. Values are written through the public
 * functions and then compared both as raw entries and as read back. The tests also cover the two
 * promises callers lean on: a value mixed from two writes never comes back, and a store that
 * cannot be reached is told apart from an absent value.
 */
#include "launcher/src/auth/credential_store.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/crypto/crypto.h"
#include "launcher/src/auth/test_store.h"

namespace auth {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Spells the header out separately from the code under test, so a change of the stored format
// makes these tests fail.
std::string header(int count, const std::string& value) {
  return "chunks:" + std::to_string(count) + ":" + crypto::sha256_hex(value);
}

class CredentialStore : public ::testing::Test {
 protected:
  test_support::MemoryStore store;
};

// What one write leaves in the store, entry by entry.
TEST_F(CredentialStore, WriteLaysOutWholeAndChunkedValues) {
  const std::string two_byte = "\xC3\xA9";
  const std::string v1000 = std::string(1000, 'a');
  const std::string v1001 = std::string(1000, 'a') + "b";
  const std::string v2001 = std::string(2000, 'c') + "d";
  struct Case {
    const char* what;
    std::string value;
    std::map<std::string, std::string> expected;
  };
  // The limit lies between 1000 and 1001 characters. The row with 1000 two-byte characters is 2000
  // bytes long and still stored whole, which a count of bytes would split.
  const Case cases[] = {
      {"empty text is stored whole", "", {{"s", ""}}},
      {"1000 characters are stored whole", v1000, {{"s", v1000}}},
      {"1001 characters make two parts",
       v1001,
       {{"s", header(2, v1001)}, {"s#0", v1000}, {"s#1", "b"}}},
      {"a short value that looks like a header is chunked",
       "chunks:abc",
       {{"s", header(1, "chunks:abc")}, {"s#0", "chunks:abc"}}},
      {"characters, not bytes, are counted",
       repeat(two_byte, 1000),
       {{"s", repeat(two_byte, 1000)}}},
      {"three parts",
       v2001,
       {{"s", header(3, v2001)},
        {"s#0", std::string(1000, 'c')},
        {"s#1", std::string(1000, 'c')},
        {"s#2", "d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.backend->reset();
    ASSERT_TRUE(write_secret(store, "s", c.value).has_value());
    // Comparing the whole map also catches entries that should not have been left behind.
    EXPECT_EQ(store.backend->entries(), c.expected);
    EXPECT_EQ(read_secret(store, "s"), std::optional<std::string>(c.value));
  }
}

TEST_F(CredentialStore, SplitsOnlyAtCharacterBoundaries) {
  const std::string two_byte = "\xC3\xA9";
  // 1001 characters in 2002 bytes: the cut must fall after byte 2000, where a cut by bytes would
  // fall after byte 1000.
  const std::string value = repeat(two_byte, 1001);
  ASSERT_TRUE(write_secret(store, "s", value).has_value());
  EXPECT_EQ(store.backend->peek("s#0"), repeat(two_byte, 1000));
  EXPECT_EQ(store.backend->peek("s#1"), two_byte);
  EXPECT_EQ(read_secret(store, "s"), value);
}

TEST_F(CredentialStore, CharactersOutsideTheBmpOverflowOneEntry) {
  // This character is one code point but two UTF-16 units, so 4 bytes. A thousand of them pass the
  // character count and go into one entry as 4000 bytes, over the limit of 2560.
  const std::string astral = "\xF0\x9F\x98\x80";
  auto r = write_secret(store, "s", repeat(astral, 1000));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "sleutelbos: Attribute 'password encoded as UTF-16' is longer than platform limit of "
            "2560 chars");
  // The value was tried as a single entry, so the refusal leaves nothing behind.
  EXPECT_TRUE(store.backend->entries().empty());
  // 640 times 4 bytes is exactly 2560, the largest value that still fits.
  EXPECT_TRUE(write_secret(store, "s", repeat(astral, 640)).has_value());
}

TEST_F(CredentialStore, ReplacingRemovesStaleParts) {
  const std::string three = std::string(2500, 'x');
  struct Case {
    const char* what;
    std::string replacement;
    std::map<std::string, std::string> expected;
  };
  // The first replacement starts like a header and so takes one part: #0 is overwritten, #1 and #2
  // are deleted. The second is stored whole, so all three old parts go.
  const Case cases[] = {
      {"by one part", "chunks:1", {{"s", header(1, "chunks:1")}, {"s#0", "chunks:1"}}},
      {"by a short value", "kort", {{"s", "kort"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.backend->reset();
    ASSERT_TRUE(write_secret(store, "s", three).has_value());
    // 2500 characters make three parts, and the header is the fourth entry.
    ASSERT_EQ(store.backend->entries().size(), 4u);
    ASSERT_TRUE(write_secret(store, "s", c.replacement).has_value());
    EXPECT_EQ(store.backend->entries(), c.expected);
  }
}

TEST_F(CredentialStore, DamagedValuesReadAsAbsent) {
  const std::string value = std::string(2500, 'x');
  const std::string digest = crypto::sha256_hex(value);
  // The digest is compared as text, so the same digest in capitals must not match.
  std::string upper_digest = digest;
  for (auto& ch : upper_digest)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* what;
    std::string head;
    bool erase_part1;
    bool readable;
    std::uint64_t count;
  };
  // The last column is what chunk_count reads from the header, even where the value is unreadable:
  // a lost part still gives 3. The count beyond 64 bits is 2^64, one more than fits, so it gives
  // 0. With count 2 only 2000 of the 2500 characters are joined, and the digest differs.
  const Case cases[] = {
      {"intact", "chunks:3:" + digest, false, true, 3},
      {"count with a plus sign", "chunks:+3:" + digest, false, true, 3},
      {"a lost part", "chunks:3:" + digest, true, false, 3},
      {"digest in upper case", "chunks:3:" + upper_digest, false, false, 3},
      {"count is not a number", "chunks:x:" + digest, false, false, 0},
      {"no colon after the count", "chunks:3", false, false, 0},
      {"empty count", "chunks::" + digest, false, false, 0},
      {"negative count", "chunks:-3:" + digest, false, false, 0},
      {"count beyond 64 bits", "chunks:18446744073709551616:" + digest, false, false, 0},
      {"a count that does not match the parts", "chunks:2:" + digest, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.backend->reset();
    ASSERT_TRUE(write_secret(store, "s", value).has_value());
    // Only the header is swapped; the parts stay as the intact write left them, so the header
    // alone decides the outcome unless a part is erased too.
    store.backend->put("s", c.head);
    if (c.erase_part1) store.backend->erase("s#1");
    EXPECT_EQ(read_secret(store, "s"),
              c.readable ? std::optional<std::string>(value) : std::nullopt);
    EXPECT_EQ(chunk_count(c.head), c.count);
  }
  EXPECT_EQ(chunk_count(std::nullopt), 0u);
  EXPECT_EQ(chunk_count("plain value"), 0u);
}

TEST_F(CredentialStore, DeleteRemovesTheRemainingPartsOfADamagedValue) {
  ASSERT_TRUE(write_secret(store, "s", std::string(2500, 'x')).has_value());
  // A gap in the middle: deletion has to step over #1 and still remove #2, as a single miss is far
  // below the limit that ends the loop.
  store.backend->erase("s#1");
  EXPECT_FALSE(read_secret(store, "s").has_value());
  delete_secret(store, "s");
  EXPECT_TRUE(store.backend->entries().empty());
  delete_secret(store, "s");  // nothing there: nothing happens
  EXPECT_TRUE(store.backend->entries().empty());
}

TEST_F(CredentialStore, AHugeCountInAHeaderDoesNotMakeDeleteEndless) {
  // The count is 2^64 - 1, the largest that still parses. Deletion removes #0, misses #1 to #16
  // and stops there; without that limit it would go on through the whole count. The digest plays
  // no part in deleting.
  store.backend->put("s", "chunks:18446744073709551615:abc");
  store.backend->put("s#0", "x");
  delete_secret(store, "s");
  EXPECT_TRUE(store.backend->entries().empty());
}

TEST_F(CredentialStore, AFailedWriteNeverYieldsAMixedValue) {
  const std::string old_value = std::string(2500, 'o');
  const std::string new_value = std::string(2500, 'n');
  // Write 1 is part 0, 2 part 1, 3 part 2, 4 the header.
  for (std::size_t failing : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(failing);
    store.backend->reset();
    ASSERT_TRUE(write_secret(store, "s", old_value).has_value());
    // Set after the old value is stored, so the numbering covers the new write alone.
    store.backend->fail_write(failing, platform::secret_failure("Windows error code 5"));
    auto r = write_secret(store, "s", new_value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(),
              "sleutelbos: Platform secure storage failure: Windows error code 5");
    auto now = read_secret(store, "s");
    // Only an untouched old value may come back; never a mixture.
    if (failing == 1) {
      EXPECT_EQ(now, old_value);
    } else {
      EXPECT_FALSE(now.has_value());
    }
  }
}

TEST_F(CredentialStore, AnUnreachableStoreIsAnErrorNotAnAbsentValue) {
  ASSERT_TRUE(write_secret(store, "s", std::string(1500, 'x')).has_value());
  auto before = store.backend->entries();
  store.backend->set_unavailable(true);

  auto checked = read_secret_checked(store, "s");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().text(),
            "sleutelbos: Couldn't access platform secure storage: the keyring is locked");
  EXPECT_FALSE(read_secret(store, "s").has_value());
  // A write first reads the old header and stops when that fails, so it reports the same error as
  // the read.
  EXPECT_EQ(write_secret(store, "s", "y").error(), checked.error());
  // Must leave everything in place, header included; the comparison with `before` shows it once
  // the store answers again.
  delete_secret(store, "s");

  store.backend->set_unavailable(false);
  EXPECT_EQ(store.backend->entries(), before);
  EXPECT_EQ(read_secret_checked(store, "s").value(), std::string(1500, 'x'));
  EXPECT_EQ(read_secret_checked(store, "missing").value(), std::nullopt);
}

TEST_F(CredentialStore, EntryNamesOverTheLimit) {
  auto r = write_secret_entry(store, std::string(514, 'n'), "x");
  ASSERT_FALSE(r.has_value());
  // The text has no "sleutelbos: " in front, because a name that breaks the limit fails on opening
  // and that text is passed on unchanged.
  EXPECT_EQ(r.error().text(), "Attribute 'user' is longer than platform limit of 513 chars");
  // Reading under such a name gives absent, as nothing can have been stored there.
  EXPECT_FALSE(read_secret_entry(store, std::string(514, 'n')).has_value());
  EXPECT_FALSE(credential_entry(store, std::string(514, 'n')).has_value());
  EXPECT_TRUE(write_secret_entry(store, std::string(513, 'n'), "x").has_value());
}

TEST_F(CredentialStore, InvalidStoredBytesReadAsAbsent) {
  // These bytes never occur in UTF-8. The checked read answers absent and not an error, so a later
  // write can replace the entry.
  store.backend->put("s", "\xFF\xFE");
  EXPECT_EQ(read_secret_checked(store, "s").value(), std::nullopt);
}

// Each store handed out is its own: what one holds another does not, and
// copies of a handle reach the same entries.
TEST(SecretStore, EachStoreIsItsOwnAndCopiesShareIt) {
  test_support::MemoryStore first;
  test_support::MemoryStore second;
  ASSERT_TRUE(write_secret(first, "s", "first").has_value());
  EXPECT_EQ(read_secret_checked(second, "s").value(), std::nullopt);
  // Copying the handle shares the store underneath, which is why the delete through the copy
  // empties `first` as well.
  const SecretStore copy = first;
  EXPECT_EQ(read_secret(copy, "s"), "first");
  delete_secret(copy, "s");
  EXPECT_TRUE(first.backend->entries().empty());
  EXPECT_THROW(SecretStore(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace auth
