#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace json = base::json;

namespace {

// The reference values of SipHash-2-4 under the key 00 01 .. 0f, for the
// messages 00 01 .. of 0, 8 and 15 bytes.
TEST(KeyIndex, SipHashMatchesTheReference) {
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (char c = 0; c < 15; ++c) message.push_back(c);
  EXPECT_EQ(json::detail::siphash24(k0, k1, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(json::detail::siphash24(k0, k1, message.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(json::detail::siphash24(k0, k1, message), 0xa129ca6149be45e5ULL);
}

std::string wide_object(std::size_t keys, std::string_view last_key) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys; ++i) text += "\"key" + std::to_string(i) + "\":" + "0,";
  text += "\"" + std::string(last_key) + "\":1}";
  return text;
}

// Every reader of objects looks a key up in a constant number of steps, so
// 100,000 keys cost a hundred times what 1,000 cost, not ten thousand times.
TEST(KeyIndex, WideObjectsTakeWorkInProportionToTheirKeys) {
  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> readers = {
      {"parse", [](const std::string& t) { return json::parse(t).has_value(); }},
      {"parse, last wins",
       [](const std::string& t) {
         return json::parse(t, {json::Duplicates::last_wins}).has_value();
       }},
      {"check_value",
       [](const std::string& t) {
         json::Reader r(t);
         return r.check_value() && r.finish();
       }},
      {"map decode",
       [](const std::string& t) {
         return json::decode(t, json::map_of(json::codec<int>())).has_value();
       }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    auto probes_for = [&read](std::size_t keys) {
      const std::string text = wide_object(keys - 1, "last");
      const std::uint64_t before = json::detail::key_index_probes();
      EXPECT_TRUE(read(text));
      return json::detail::key_index_probes() - before;
    };
    const std::uint64_t small = probes_for(1'000);
    const std::uint64_t wide = probes_for(100'000);
    EXPECT_GE(small, 1'000u);
    EXPECT_LE(wide, 2 * 100 * small) << small << " probes for 1,000 keys";
  }
}

// A repeat at the far end of a wide object: refused at its key, or its
// value replaces the first one's in the first one's place.
TEST(KeyIndex, RepeatsInWideObjects) {
  const std::string text = wide_object(100'000, "key7");
  const std::size_t key_end = text.size() - 3;  // the column of the closing quote
  EXPECT_EQ(json::parse(text).error().text(),
            "duplicate field `key7` at line 1 column " + std::to_string(key_end));
  auto last_wins = json::parse(text, {json::Duplicates::last_wins});
  ASSERT_TRUE(last_wins.has_value());
  ASSERT_EQ(last_wins->size(), 100'000u);
  EXPECT_EQ(last_wins->begin().key(), "key0");
  EXPECT_EQ(std::next(last_wins->begin(), 7).key(), "key7");
  EXPECT_EQ((*last_wins)["key7"], 1);
  EXPECT_EQ(json::decode(text, json::map_of(json::codec<int>())).error().message,
            "duplicate field `key7`");
}

// A map written from pairs keeps operator[]'s rule: a repeated key keeps its
// first place and takes the last value.
TEST(KeyIndex, MapWrittenFromPairsWithARepeat) {
  const std::vector<std::pair<std::string, int>> pairs = {{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(json::write(json::encode(pairs, json::map_of(json::codec<int>()))), R"({"b":3,"a":2})");
}

}  // namespace
