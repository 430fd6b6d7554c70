/*
 * Checks that dropping repeats keeps the first element of each key in order, for vectors and JSON
 * arrays alike, and that JSON ids become the key texts the comparison rests on.
 */
#include "base/lists/lists.h"

#include <gtest/gtest.h>

namespace {

using base::json::Value;

TEST(Lists, DropRepeatsKeepsTheFirstOfEachKeyInOrder) {
  struct Entry {
    std::string id;
    int n;
  };
  // The empty key counts like the others: 4 stays and 7 goes.
  std::vector<Entry> list{{"b", 1}, {"a", 2}, {"b", 3}, {"", 4}, {"c", 5}, {"a", 6}, {"", 7}};
  lists::drop_repeats(list, [](const Entry& e) { return e.id; });
  std::vector<int> kept;
  for (const auto& e : list) kept.push_back(e.n);
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 4, 5}));

  // 1, "1" and 1.0 all have the key "1", so one is left. {} and [] both have the key "", so {}
  // stays and [] goes.
  Value array = Value::parse(R"([{"id":1},{"id":"1"},{"id":1.0},{"id":2},{},[]])");
  lists::drop_repeats(array, [](const Value& v) { return lists::member_key_text(v, "id"); });
  EXPECT_EQ(array.dump(), R"([{"id":1},{"id":2},{}])");

  Value object = Value::parse(R"({"id":1})");
  lists::drop_repeats(object, [](const Value&) { return std::string(); });
  EXPECT_EQ(object.dump(), R"({"id":1})");
}

TEST(Lists, KeyTextReadsAnIdAsThePageDoes) {
  struct Case {
    const char* json;
    const char* key;
  };
  // 9007199254740992.0 is 2^53, the last whole number key_text is bound to write as plain
  // decimals.
  const Case cases[] = {
      {R"("abc")", "abc"},
      {R"("")", ""},
      {"42", "42"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"42.0", "42"},
      {"-0.0", "0"},
      {"1.5", "1.5"},
      {"9007199254740992.0", "9007199254740992"},
      {"null", ""},
      {"true", ""},
      {"[1]", ""},
      {R"({"id":1})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lists::key_text(Value::parse(c.json)), c.key) << c.json;
  EXPECT_EQ(lists::member_key_text(Value::parse(R"({"id":"x"})"), "id"), "x");
  EXPECT_EQ(lists::member_key_text(Value::parse(R"(["id"])"), "id"), "");
}

}  // namespace
