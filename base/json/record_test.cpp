/*
 * Exercises typed decoding and encoding, mainly through one record whose table mixes plain fields,
 * a list of nested records, a custom codec and a ranged integer. Decoding tests compare the
 * resulting fields, or go through fault(), which folds success and failure into one string. The
 * encoding test checks the written text and then reads it back into a record. The last tests leave
 * that table aside and try bare codecs and the lookup helpers for single members.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"

namespace {

namespace json = base::json;

struct Entry {
  std::string name;
  std::string address;
  bool whitelist = false;
};

// The initialisers are what a field keeps when the input leaves it out, except for servers, which
// rec_table() fills with one entry. The integer widths show in the fault texts, such as u32 for
// ram and u16 for port.
struct Rec {
  std::uint32_t ram = 3072;
  std::string tier = "laag";
  bool flag = true;
  float speed = 1.0f;
  std::optional<bool> perf;
  std::uint64_t updated = 0;
  std::uint16_t port = 25565;
  std::vector<Entry> servers;
  std::optional<std::string> icon;
  std::vector<std::string> tags;
  std::int32_t delta = 0;
  double ratio = 0.5;
  std::string policy = "open";
  std::uint8_t level = 5;
};

// Leaving out name or address is a fault, while whitelist then stays false. The order here is also
// that of the array form, as in `["B", "h:2", true]`.
json::Table<Entry> entry_table() {
  return {
      "Entry",
      {json::required_field("name", &Entry::name), json::required_field("address", &Entry::address),
       json::field("whitelist", &Entry::whitelist)}};
}

// The first function decodes and the second encodes. The message of a failed decode becomes the
// fault text, with the position added when the input is text.
json::Codec<std::string> policy_codec() {
  return json::custom<std::string>(
      [](const json::Value& v) -> base::Result<std::string> {
        // The kind is tested first, so get runs on strings alone. A number is refused with the
        // same message as an unknown word.
        if (v.is_string() && (v == "open" || v == "closed")) return v.get<std::string>();
        return base::fail(base::ErrorKind::invalid, "unknown policy");
      },
      [](const std::string& s) { return json::Value(s); });
}

json::Table<Rec> rec_table() {
  Rec defaults;
  // A plain Rec has no servers, so finding this entry in a decoded record shows that the defaults
  // came from the table's own function. That lambda holds a copy of defaults, which lets the table
  // outlive this call.
  defaults.servers = {{"Main", "host:25565", false}};
  return {"Rec",
          {
              json::field("ram", &Rec::ram),
              json::field("tier", &Rec::tier),
              json::field("flag", &Rec::flag),
              json::field("speed", &Rec::speed),
              json::field("perf", &Rec::perf),
              json::field("updated", &Rec::updated),
              json::field("port", &Rec::port),
              json::field("servers", &Rec::servers, json::list(json::record(entry_table()))),
              json::field("icon", &Rec::icon),
              json::field("tags", &Rec::tags),
              json::field("delta", &Rec::delta),
              json::field("ratio", &Rec::ratio),
              json::field("policy", &Rec::policy, policy_codec()),
              json::field("level", &Rec::level, json::integer_in<std::uint8_t>(1, 10)),
          },
          [defaults] { return defaults; }};
}

// Success gives the word `decoded`, so accepted inputs can stand in the same case table as faults.
std::string fault(std::string_view text) {
  const auto got = json::json_result_text(json::decode(text, rec_table()));
  return got ? std::string("decoded") : got.error().text();
}

TEST(Record, ObjectFormDefaultsUnknownKeysAndTypes) {
  const auto all_defaults = json::decode("{}", rec_table());
  ASSERT_TRUE(all_defaults.has_value());
  EXPECT_EQ(all_defaults->ram, 3072u);
  ASSERT_EQ(all_defaults->servers.size(), 1u);
  EXPECT_EQ(all_defaults->servers[0].name, "Main");

  // The unknown member holds a lone surrogate, which parse would refuse; here the value is skipped
  // and the record still decodes. servers mixes the object and array forms of Entry, and the list
  // replaces the default entry instead of adding to it.
  const auto r = json::decode(R"( {
    "unknown": {"deep": [1, {"x": "\ud800"}, null]},
    "ram": 4096, "tier": "hoog", "flag": false, "speed": 2, "perf": null,
    "updated": 18446744073709551615, "port": 0, "icon": null, "tags": ["a", "b"],
    "delta": -5, "ratio": 1e-3, "policy": "closed", "level": 10,
    "servers": [{"name": "A", "address": "h:1", "extra": [true]}, ["B", "h:2", true]],
    "Ram": "ignored, keys are case-sensitive"
  } )",
                              rec_table());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->ram, 4096u);
  EXPECT_EQ(r->tier, "hoog");
  EXPECT_FALSE(r->flag);
  // The input holds the integer 2: a float field takes whole numbers, whereas an integer field
  // refuses even `25565.0`.
  EXPECT_EQ(r->speed, 2.0f);
  EXPECT_FALSE(r->perf.has_value());
  // A detour through double would round this value up to 2^64, so it shows that integers are read
  // as integers.
  EXPECT_EQ(r->updated, UINT64_MAX);
  EXPECT_EQ(r->port, 0);
  EXPECT_FALSE(r->icon.has_value());
  EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->delta, -5);
  EXPECT_EQ(r->ratio, 0.001);
  EXPECT_EQ(r->policy, "closed");
  EXPECT_EQ(r->level, 10);
  ASSERT_EQ(r->servers.size(), 2u);
  EXPECT_EQ(r->servers[0].name, "A");
  EXPECT_FALSE(r->servers[0].whitelist);
  EXPECT_EQ(r->servers[1].address, "h:2");
  EXPECT_TRUE(r->servers[1].whitelist);
}

TEST(Record, ArrayFormFillsFieldsInOrder) {
  // Three elements fill the first three table fields; the other eleven keep their defaults, as
  // none of them is required.
  const auto r = json::decode(R"([4096, "normaal", false])", rec_table());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->ram, 4096u);
  EXPECT_EQ(r->tier, "normaal");
  EXPECT_FALSE(r->flag);
  EXPECT_EQ(r->speed, 1.0f);
  EXPECT_EQ(r->servers.size(), 1u);  // default kept
  EXPECT_TRUE(json::decode("[]", rec_table()).has_value());

  // One element for each table field, in order. The last one is level, so it has to lie within 1
  // to 10.
  const std::string fourteen = R"([1,"t",true,1,null,0,1,[],null,[],0,0,"open",1])";
  EXPECT_EQ(fault(fourteen), "decoded");
  // The fifteenth element has no field. The fault stands on that element, at column 48, not on the
  // closing bracket at column 49.
  const std::string fifteen = R"([1,"t",true,1,null,0,1,[],null,[],0,0,"open",1,0])";
  EXPECT_EQ(fault(fifteen), "trailing characters at line 1 column 48");
}

TEST(Record, FaultTexts) {
  struct Case {
    std::string input;
    std::string text;
  };
  // Positions depend on how much was read. A wrong scalar is taken first, so `{"ram":-1}` faults
  // at column 9, the last byte of the number. A wrong array or object is not entered, so
  // `{"ram":[1]}` faults at column 7, the colon before it. A repeated field faults at the end of
  // its second key, and a missing one at the closing brace.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct Rec at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
      {"null", "invalid type: null, expected struct Rec at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n", "decoded"},
      {R"({"ram":1,"ram":2})", "duplicate field `ram` at line 1 column 14"},
      {R"({"x":1,"x":2})", "decoded"},  // unknown keys are skipped, repeated or not
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"ram":"4096"})", "invalid type: string \"4096\", expected u32 at line 1 column 13"},
      {R"({"ram":4096.5})",
       "invalid type: floating point `4096.5`, expected u32 at line 1 column 13"},
      {R"({"ram":4e3})", "invalid type: floating point `4000.0`, expected u32 at line 1 column 10"},
      {R"({"ram":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"ram":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"ram":null})", "invalid type: null, expected u32 at line 1 column 11"},
      {R"({"ram":[1]})", "invalid type: sequence, expected u32 at line 1 column 7"},
      {R"({"port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
      {R"({"port":25565.0})",
       "invalid type: floating point `25565.0`, expected u16 at line 1 column 15"},
      {R"({"delta":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
      {R"({"level":0})",
       "invalid value: integer `0`, expected an integer from 1 to 10 at line 1 column 10"},
      {R"({"tier":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"perf":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {R"({"speed":"fast"})", "invalid type: string \"fast\", expected f32 at line 1 column 15"},
      {R"({"icon":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"tags":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"servers":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"servers":[{"name":"A"}]})", "missing field `address` at line 1 column 24"},
      {R"({"servers":[{"name":"A","address":"b","name":"C"}]})",
       "duplicate field `name` at line 1 column 44"},
      {R"({"servers":[["A"]]})",
       "invalid length 1, expected struct Entry with 3 elements at line 1 column 17"},
      {R"({"servers":[["A","b",true,1]]})", "trailing characters at line 1 column 27"},
      {R"({"servers":[5]})",
       "invalid type: integer `5`, expected struct Entry at line 1 column 13"},
      {R"({"policy":"other"})", "unknown policy at line 1 column 17"},
      {R"({"ram" 1})", "expected `:` at line 1 column 8"},
      {R"({"ram":1,})", "trailing comma at line 1 column 10"},
      {"{\"tier\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault(c.input), c.text) << c.input;
}

TEST(Record, EncodesInTableOrder) {
  Rec r;
  // 1.1f is not exactly 1.1 and would show extra digits if written as a double. The short form is
  // expected in the output, and it has to read back to the same float.
  r.speed = 1.1f;
  r.icon = "i.png";
  r.servers = {{"A", "h:1", true}};
  // Fields at their defaults are written too, an unset optional as null and an empty list as `[]`.
  EXPECT_EQ(json::write(json::encode(r, rec_table()), json::Layout::pretty),
            "{\n"
            "  \"ram\": 3072,\n"
            "  \"tier\": \"laag\",\n"
            "  \"flag\": true,\n"
            "  \"speed\": 1.1,\n"
            "  \"perf\": null,\n"
            "  \"updated\": 0,\n"
            "  \"port\": 25565,\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"name\": \"A\",\n"
            "      \"address\": \"h:1\",\n"
            "      \"whitelist\": true\n"
            "    }\n"
            "  ],\n"
            "  \"icon\": \"i.png\",\n"
            "  \"tags\": [],\n"
            "  \"delta\": 0,\n"
            "  \"ratio\": 0.5,\n"
            "  \"policy\": \"open\",\n"
            "  \"level\": 5\n"
            "}");
  // What was written reads back to the same record.
  const auto back = json::decode(json::write(json::encode(r, rec_table())), rec_table());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->speed, 1.1f);
  EXPECT_EQ(back->icon, "i.png");
  EXPECT_TRUE(back->servers.at(0).whitelist);
}

TEST(Record, DecodesFromAValueInMemory) {
  // An initialiser list of pairs that each start with a string becomes an object. 70000 is above
  // 65535, the most a u16 holds.
  json::Value v = {{"tier", "hoog"}, {"port", 70000}};
  const auto bad = json::decode_value(v, rec_table());
  ASSERT_FALSE(bad.has_value());
  // A value in memory has no line or column, so the text ends without a position.
  EXPECT_EQ(bad.error().text(), "invalid value: integer `70000`, expected u16");
  v["port"] = 8080;
  const auto good = json::decode_value(v, rec_table());
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->port, 8080);
  EXPECT_EQ(good->tier, "hoog");
}

TEST(Record, TypedValuesOutsideRecords) {
  // The result is a sequence of pairs in input order, so b stays ahead of a.
  const auto m = json::decode(R"({"b":1,"a":2})", json::map_of(json::codec<int>()));
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].first, "b");
  EXPECT_EQ((*m)[1].second, 2);
  EXPECT_EQ(json::decode(R"({"a":1,"a":2})", json::map_of(json::codec<int>())).error().message,
            "duplicate field `a`");
  EXPECT_EQ(json::decode("[1, 2]", json::codec<std::vector<std::uint8_t>>()).value(),
            (std::vector<std::uint8_t>{1, 2}));
  // The element type sets the limit for each number: 255 is the most a u8 holds, and column 7 is
  // the end of `256`.
  EXPECT_EQ(json::decode("[1, 256]", json::codec<std::vector<std::uint8_t>>()).error().text(),
            "invalid value: integer `256`, expected u8 at line 1 column 7");
  EXPECT_EQ(json::decode(" 7 ", json::codec<std::int64_t>()).value(), 7);
  // 1e39 fits a double but exceeds the largest float, and becomes infinity instead of a fault.
  EXPECT_EQ(json::decode("1e39", json::codec<float>()).value(),
            std::numeric_limits<float>::infinity());
  EXPECT_EQ(json::decode("-1e39", json::codec<float>()).value(),
            -std::numeric_limits<float>::infinity());
  // This number lies slightly above the largest float, about 3.40282347e38, yet is near enough to
  // round to it and not to infinity.
  EXPECT_EQ(json::decode("3.4028235e38", json::codec<float>()).value(),
            std::numeric_limits<float>::max());
}

TEST(JsonMembers, GivenOnlyWhenPresentAndOfTheWantedKind) {
  // The result is dereferenced unchecked, so the literal has to be valid JSON. reply is a value of
  // its own; a reference would dangle once the temporary result is gone.
  const auto reply = *json::parse(R"({"name":"Steve","on":true,"n":3,"nothing":null})");
  EXPECT_EQ(json::text_member(reply, "name"), std::optional<std::string>("Steve"));
  EXPECT_EQ(json::text_member(reply, "n"), std::nullopt);
  EXPECT_EQ(json::text_member(reply, "nothing"), std::nullopt);
  EXPECT_EQ(json::text_member(reply, "absent"), std::nullopt);
  EXPECT_EQ(json::bool_member(reply, "on"), std::optional<bool>(true));
  EXPECT_EQ(json::bool_member(reply, "name"), std::nullopt);
  const auto list = *json::parse(R"(["name"])");
  // An array has no members, even when one of its elements equals the key.
  EXPECT_EQ(json::member(list, "name"), nullptr);
  EXPECT_EQ(json::text_member(json::Value("name"), "name"), std::nullopt);
  // A null member counts as present, so the pointer is set. text_member gives nullopt for it, just
  // as for an absent key, so member is the way to tell the two apart.
  ASSERT_NE(json::member(reply, "nothing"), nullptr);
  EXPECT_TRUE(json::member(reply, "nothing")->is_null());
}

}  // namespace
