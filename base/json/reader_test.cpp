/*
 * Checks JSON parsing in two ways: whole texts turned into a value, and a pull reader that the
 * caller steps through. One table pairs broken inputs with their exact fault text and position. It
 * runs through parse and again through check_value followed by finish, so the two paths must
 * agree. The other tests cover depth, number kinds, escapes, member order, duplicate keys and
 * damaged input, and several write the parsed value out again to compare it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"

namespace {

namespace json = base::json;

struct FaultCase {
  std::string input;
  std::string text;  // json_result_text of parsing it
};

// Every fault the generic reader gives, with its position.
const FaultCase kFaultCases[] = {
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"[", "EOF while parsing a list at line 1 column 1"},
    {"[1", "EOF while parsing a list at line 1 column 2"},
    {"{", "EOF while parsing an object at line 1 column 1"},
    {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
    {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
    {"\"abc", "EOF while parsing a string at line 1 column 4"},
    {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
    {"\"\\", "EOF while parsing a string at line 1 column 2"},
    {"[1,", "EOF while parsing a value at line 1 column 3"},
    {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
    {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
    {"nul", "EOF while parsing a value at line 1 column 3"},
    {"-", "EOF while parsing a value at line 1 column 1"},
    {"1.", "EOF while parsing a value at line 1 column 2"},
    {"1e+", "EOF while parsing a value at line 1 column 3"},
    {"{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"nulx", "expected ident at line 1 column 4"},
    {"tru e", "expected ident at line 1 column 4"},
    {"x", "expected value at line 1 column 1"},
    {"[,1]", "expected value at line 1 column 2"},
    {"+1", "expected value at line 1 column 1"},
    {".5", "expected value at line 1 column 1"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark
    {"\"\\x\"", "invalid escape at line 1 column 3"},
    {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
    {"01", "invalid number at line 1 column 2"},
    {"-a", "invalid number at line 1 column 2"},
    {"1.x", "invalid number at line 1 column 3"},
    {"1ex", "invalid number at line 1 column 3"},
    {"1e400", "number out of range at line 1 column 5"},
    {"-1.5e400", "number out of range at line 1 column 8"},
    {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
    {"\"a\x01\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"\"a\nb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"{1:2}", "key must be a string at line 1 column 2"},
    {"{,}", "key must be a string at line 1 column 2"},
    {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
    {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
    {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
    {"[1,]", "trailing comma at line 1 column 4"},
    {"{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"1 2", "trailing characters at line 1 column 3"},
    {"{} x", "trailing characters at line 1 column 4"},
    {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
    {"[\n1,\n2 x]", "expected `,` or `]` at line 3 column 3"},
    {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
};

// json_result_text adds the position to the message, so one string comparison covers wording, line
// and column.
TEST(Parse, FaultTextsWithPositions) {
  for (const auto& c : kFaultCases) {
    const auto got = json::json_result_text(json::parse(c.input));
    ASSERT_FALSE(got.has_value()) << c.input;
    EXPECT_EQ(got.error().text(), c.text) << c.input;
  }
}

// 127 open arrays are accepted and the 128th bracket is refused, hence column 128.
TEST(Parse, NestingLimit) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(json::json_result_text(json::parse(deep)).error().text(),
            "recursion limit exceeded at line 1 column 128");
  // 200 objects are opened and none is closed, so the depth fault has to come before the end of
  // the input is reached; otherwise the message would be an EOF one.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_EQ(json::parse(deep_objects).error().message, "recursion limit exceeded");
}

// The kind of a number follows from its spelling and size. A fraction or exponent makes it a float
// even when it is whole, so `2e0` is written as `2.0`. A plain integer stays one up to
// 18446744073709551615 and down to -9223372036854775808; one step further it becomes a double.
// `-0` is a float because an integer would lose the sign. `1e-400` sinks to 0.0, whereas `1e400`
// is a fault.
TEST(Parse, IntegersStayApartFromFractions) {
  struct Case {
    std::string input;
    json::Value::value_t type;
    std::string written;  // compact writer output
  };
  using T = json::Value::value_t;
  const Case cases[] = {
      {"2", T::number_unsigned, "2"},
      {"2.0", T::number_float, "2.0"},
      {"2e0", T::number_float, "2.0"},
      {"1E2", T::number_float, "100.0"},
      {"-3", T::number_integer, "-3"},
      {"-0", T::number_float, "-0.0"},
      {"0", T::number_unsigned, "0"},
      {"18446744073709551615", T::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", T::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775808", T::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", T::number_float, "-9.223372036854776e+18"},
      {"1e-400", T::number_float, "0.0"},
      {"0.1", T::number_float, "0.1"},
  };
  for (const auto& c : cases) {
    const auto v = json::parse(c.input);
    // The streamed text is evaluated only when the assertion fails, so v.error() is not read on a
    // result that holds a value.
    ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().text();
    EXPECT_EQ(v->type(), c.type) << c.input;
    EXPECT_EQ(json::write(*v), c.written) << c.input;
  }
}

TEST(Parse, StringsAndEscapes) {
  const auto v =
      json::parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ((*v)[0], "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ((*v)[1], "\xC3\xA9\xE2\x82\xAC");
  // The two escapes join into one code point: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which
  // takes four bytes in UTF-8.
  EXPECT_EQ((*v)[2], "\xF0\x9F\x98\x80");
  // Built with an explicit length, since a literal holding just a NUL would compare as an empty
  // string.
  EXPECT_EQ((*v)[3].get<std::string>(), std::string(1, '\0'));
}

TEST(Parse, KeepsMemberOrderAndWhiteSpaceRules) {
  const auto v = json::parse(" \t\r\n{\"z\":1,\"a\":{\"y\":true,\"b\":null}}\n\t ");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::write(*v), R"({"z":1,"a":{"y":true,"b":null}})");
  // U+00A0 is white space for text, not for JSON.
  EXPECT_EQ(json::parse("{}\xC2\xA0").error().message, "trailing characters");
}

TEST(Parse, DuplicatesCanBeAllowedLastWins) {
  // The later value replaces the earlier one in place: a keeps its position ahead of b and ends as
  // 3.
  const auto v = json::parse(R"({"a":1,"b":2,"a":3})", {json::Duplicates::last_wins});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::write(*v), R"({"a":3,"b":2})");
  // Nested objects are checked on their own.
  EXPECT_TRUE(json::parse(R"({"a":{"a":1},"b":{"a":2}})").has_value());
  EXPECT_EQ(json::parse(R"({"x":[{"k":1,"k":1}]})").error().message, "duplicate field `k`");
}

TEST(Parse, ErrorTextWithoutPosition) {
  EXPECT_EQ((json::Error{"missing field `name`", 0, 0}.text()), "missing field `name`");
  EXPECT_EQ((json::Error{"trailing characters", 2, 5}.text()),
            "trailing characters at line 2 column 5");
}

// Cut or damaged input must give a fault (or a value), never a crash; what
// parses must write and read back to the same value.
TEST(Parse, SurvivesTruncationAndDamage) {
  const std::string sample =
      R"({"a":[1,-2,3.5e-3,true,false,null],"b":{"c":"\u00e9\ud83d\ude00\n","d":[]},"e":"xÃ©"})";
  const char replacements[] = {'"', '\\', '[', ']', '{', '}',  ',',
                               ':', '-',  'e', '0', ' ', '\0', '\xFF'};
  // Accepts either outcome. The ASSERT in here leaves the lambda alone, so one bad case does not
  // end the loops that call it.
  auto check = [](const std::string& text) {
    const auto v = json::parse(text);
    if (!v) {
      EXPECT_FALSE(v.error().message.empty());
      EXPECT_GE(v.error().line, 1u);
      return;
    }
    const auto again = json::parse(json::write(*v));
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*again, *v) << text;
  };
  // The bounds include both the empty text and the whole, undamaged sample.
  for (std::size_t n = 0; n <= sample.size(); ++n) check(sample.substr(0, n));
  for (std::size_t i = 0; i < sample.size(); ++i) {
    for (const char r : replacements) {
      std::string damaged = sample;
      damaged[i] = r;
      check(damaged);
    }
  }
}

// A hand-written decoder on the pull reader, as a custom codec would do it.
TEST(Reader, PullsValuesOneByOne) {
  json::Reader r(R"({"n": null, "list": [1, "two"], "skip": {"x": [1]}, "t": true})");
  ASSERT_TRUE(r.begin_object("a map"));
  std::optional<std::string> key;
  std::vector<std::string> seen;
  // next_key returns false on a fault, and true with an empty key at the closing brace, so both
  // halves of the condition are needed. Each pass has to take the value of its key before the next
  // call.
  while (r.next_key(key) && key) {
    seen.push_back(*key);
    if (*key == "n") {
      EXPECT_TRUE(r.consume_null());
    } else if (*key == "list") {
      ASSERT_TRUE(r.begin_array("a sequence"));
      bool more = false;
      std::uint64_t one = 0;
      std::string two;
      ASSERT_TRUE(r.next_element(more) && more);
      ASSERT_TRUE(r.read_unsigned(one, 0, 9, "a digit"));
      ASSERT_TRUE(r.next_element(more) && more);
      // Asking for null in front of a string takes nothing and is no fault, so the string can
      // still be read below.
      EXPECT_FALSE(r.consume_null());
      EXPECT_FALSE(r.failed());
      EXPECT_EQ(r.peek(), json::Reader::Kind::string);
      ASSERT_TRUE(r.read_string(two));
      // At the closing bracket the call succeeds and sets more to false; end_array is still needed
      // to leave the array.
      ASSERT_TRUE(r.next_element(more));
      EXPECT_FALSE(more);
      ASSERT_TRUE(r.end_array());
      EXPECT_EQ(one, 1u);
      EXPECT_EQ(two, "two");
    } else if (*key == "skip") {
      ASSERT_TRUE(r.skip_value());
    } else {
      bool t = false;
      ASSERT_TRUE(r.read_bool(t));
      EXPECT_TRUE(t);
    }
  }
  ASSERT_TRUE(r.end_object());
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(seen, (std::vector<std::string>{"n", "list", "skip", "t"}));

  json::Reader bad("[7]");
  ASSERT_TRUE(bad.begin_array("a sequence"));
  bool more = false;
  ASSERT_TRUE(bad.next_element(more) && more);
  std::uint64_t v = 0;
  // 7 is a well-formed integer outside 0 to 5, so the fault speaks of an invalid value, not an
  // invalid type.
  EXPECT_FALSE(bad.read_unsigned(v, 0, 5, "a digit up to 5"));
  EXPECT_EQ(bad.error()->text(),
            "invalid value: integer `7`, expected a digit up to 5 at line 1 column 2");
  EXPECT_FALSE(bad.end_array());  // once failed, every call fails
}

// A value only checked must fail exactly where building it fails, also
// inside values nobody reads (a duplicate key, a bad escape, a number out of
// range), and pass what builds.
TEST(Reader, CheckValueFaultsAsParseDoes) {
  // check_value covers one value and finish what comes after it, as in `1 2`. Whichever fails
  // leaves its fault in the reader, and && keeps finish from running after a failed check.
  auto checked = [](std::string_view text) -> base::Result<void> {
    json::Reader r(text);
    if (r.check_value() && r.finish()) return {};
    return base::fail(base::ErrorKind::invalid, r.error()->text());
  };
  for (const auto& c : kFaultCases) {
    const auto got = checked(c.input);
    ASSERT_FALSE(got.has_value()) << c.input;
    EXPECT_EQ(got.error().text(), c.text) << c.input;
  }
  const std::string nested[] = {
      R"({"x":{"y":[{"a":1,"a":2}]}})",
      R"({"x":["\ud800"]})",
      R"([{"x":1e999}])",
      "{\"x\":\"\xFF\"}",
  };
  for (const auto& text : nested) {
    const auto got = checked(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().text(), json::json_result_text(json::parse(text)).error().text()) << text;
  }
  EXPECT_TRUE(checked(R"({"a":[1,-2,3.5e-3,true,null,"\u00e9"],"b":{"c":{}}})").has_value());

  // With the default options this input gives a duplicate fault, as the table shows.
  json::Reader last_wins(R"({"a":1,"a":2})", {.duplicates = json::Duplicates::last_wins});
  EXPECT_TRUE(last_wins.check_value() && last_wins.finish());
}

}  // namespace
