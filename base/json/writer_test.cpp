/*
 * Pins down the exact text the JSON writer gives for strings, doubles, 32-bit floats and whole
 * documents. The scalar tests run tables of input and expected text, sending each input both
 * through the direct helper and through write on a Value, so the two ways cannot drift apart. The
 * document tests start from parsed text instead, and so rest on the reader as well: they check
 * layout, key order and that written text reads back to an equal value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/json.h"

namespace {

namespace json = base::json;

TEST(Write, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x0b", "\"\\u000b\""},
      {"/ \x7f", "\"/ \x7f\""},  // slash and DEL stay as they are
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\xFF", "\"a\xEF\xBF\xBD\""},  // never writes invalid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::quote(c.in), c.out);
    EXPECT_EQ(json::write(json::Value(c.in)), c.out);
  }
}

TEST(Write, NumberNotation) {
  struct Case {
    double in;
    std::string out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The cases stand in pairs on both sides of the switch to exponent notation: 1e-6 against
  // 9.99e-7, and 9999999999999.5 against 1e13. 5e-324 is the smallest double above zero, where a
  // single digit is enough to read it back.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1e-6, "0.000001"},
      {-1e-6, "-0.000001"},
      {9.99e-7, "9.99e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {9999999999999.0, "9999999999999.0"},
      {9999999999999.5, "9999999999999.5"},
      {1e13, "1e+13"},
      {-1e13, "-1e+13"},
      {1.25e13, "1.25e+13"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::number_text(c.in), c.out) << c.out;
    EXPECT_EQ(json::write(json::Value(c.in)), c.out) << c.out;
  }
}

TEST(Write, Float32ShortestForms) {
  struct Case {
    float in;
    std::string out;
  };
  const Case cases[] = {
      {1.0f, "1.0"},       {1.1f, "1.1"},     {0.3f, "0.3"},
      {2.0f, "2.0"},       {0.0f, "0.0"},     {16777216.0f, "16777216.0"},
      {1e-6f, "0.000001"}, {1e13f, "1e+13"},  {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},   {-0.75f, "-0.75"}, {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::number_text(c.in), c.out) << c.out;
    // Kept in a Value, the 32-bit float still writes its own shortest form,
    // with our writer and with nlohmann's.
    EXPECT_EQ(json::write(json::f32_value(c.in)), c.out) << c.out;
  }
  // Widened before writing, the same float needs all the digits of its double value, which is why
  // number_text has a float overload.
  EXPECT_EQ(json::number_text(static_cast<double>(0.3f)), "0.30000001192092896");
  EXPECT_EQ(json::f32_value(1.1f).dump(), "1.1");
}

TEST(Write, PrettyAndCompactLayouts) {
  const auto v = json::parse(R"({"a":1,"b":[true,null,"x"],"c":{},"d":[],"e":{"f":[{"g":0.5}]}})");
  // Ends the test here on a failed parse, before *v is used.
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::write(*v), R"({"a":1,"b":[true,null,"x"],"c":{},"d":[],"e":{"f":[{"g":0.5}]}})");
  EXPECT_EQ(json::write(*v, json::Layout::pretty),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": [],\n"
            "  \"e\": {\n"
            "    \"f\": [\n"
            "      {\n"
            "        \"g\": 0.5\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  // An empty object at the top takes the same short way as the nested "c" above: no line break
  // between its braces.
  EXPECT_EQ(json::write(json::Value::object(), json::Layout::pretty), "{}");
}

TEST(Write, ByteOrderKeysAtEveryLevelWithNumbersAsRead) {
  // Capital Z (0x5A) sorts before a (0x61), and é, whose first byte is 0xC3, after all ASCII keys.
  // 18446744073709551616 is 2^64, one more than std::uint64_t holds, so it is read as a double and
  // written with an exponent.
  const auto v = json::parse(
      R"({"b":2,"a":2.0,"Z":[{"y":1,"x":1e2}],"\u00e9":0,"c":{"b":{"d":-1,"c":18446744073709551616}}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::write(*v, json::Layout::pretty, json::KeyOrder::byte_order),
            "{\n"
            "  \"Z\": [\n"
            "    {\n"
            "      \"x\": 100.0,\n"
            "      \"y\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"a\": 2.0,\n"
            "  \"b\": 2,\n"
            "  \"c\": {\n"
            "    \"b\": {\n"
            "      \"c\": 1.8446744073709552e+19,\n"
            "      \"d\": -1\n"
            "    }\n"
            "  },\n"
            "  \"\xC3\xA9\": 0\n"
            "}");
  // The value itself keeps its order.
  EXPECT_EQ(v->begin().key(), "b");
}

TEST(Write, RoundTripsThroughTheReader) {
  const std::string text = R"({"s":"\u0001\n\"é","n":[0,-1,1.5,1e+20,0.000001],"o":{"k":null}})";
  const auto v = json::parse(text);
  ASSERT_TRUE(v.has_value());
  const std::string written = json::write(*v);
  EXPECT_EQ(written, R"({"s":"\u0001\n\"é","n":[0,-1,1.5,1e+20,0.000001],"o":{"k":null}})");
  EXPECT_EQ(json::parse(written).value(), *v);
}

}  // namespace
