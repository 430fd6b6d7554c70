/*
 * Pins the JSON text of shop records in both directions. Two builders give the extremes, a record
 * without optional fields and one with all of them, and the tests compare exact writer output,
 * send the catalogue plus both records through writer and reader, and list which record texts the
 * reader takes or refuses.
 */
#include "launcher/src/cosmetics/cosmetic.h"

#include <gtest/gtest.h>

#include "launcher/src/cosmetics/catalogue.h"

namespace cosmetics {
namespace {

Cosmetic bare() {
  Cosmetic c;
  c.id = "x";
  c.name = "X";
  c.category = "Hoofd";
  c.price = 5;
  c.rarity = "gewoon";
  c.color = "#000000";
  return c;
}

// The values sit on edges. 4294967295 is the largest 32-bit unsigned number, and the zero and the
// false values must still be written, since a field is left out when it is absent, not when it is
// zero or false. The description mixes characters that need escaping with one that is written as
// it stands.
Cosmetic full() {
  Cosmetic c = bare();
  c.owned = true;
  c.texture = "t";
  c.preview = "p";
  c.slot = "hoofd";
  c.model = "m";
  c.brand = "b";
  c.description = "quote \" backslash \\ tab \t ü";
  c.frames = 4294967295u;
  c.frametime = 0;
  c.props = false;
  c.collection = "c";
  c.scalable = false;
  c.animated = true;
  c.is_new = true;
  c.creator = "maker";
  c.emote_url = "https://e";
  return c;
}

TEST(CosmeticJson, WriterForms) {
  EXPECT_EQ(write_cosmetics_json({}), "[]");
  EXPECT_EQ(
      write_cosmetics_json({bare()}),
      R"([{"id":"x","name":"X","category":"Hoofd","price":5,"rarity":"gewoon","owned":false,"equipped":false,"color":"#000000"}])");
  EXPECT_EQ(
      write_cosmetics_json({full()}),
      "[{\"id\":\"x\",\"name\":\"X\",\"category\":\"Hoofd\",\"price\":5,\"rarity\":\"gewoon\","
      "\"owned\":true,\"equipped\":false,\"color\":\"#000000\",\"texture\":\"t\",\"preview\":\"p\","
      "\"slot\":\"hoofd\",\"model\":\"m\",\"brand\":\"b\",\"description\":\"quote \\\" backslash "
      "\\\\ tab \\t ü\",\"frames\":4294967295,\"frametime\":0,\"props\":false,\"collection\":\"c\","
      "\"scalable\":false,\"animated\":true,\"new\":true,\"creator\":\"maker\",\"emoteUrl\":"
      "\"https://e\"}]");
  // The catalogue's first item, as the page receives it.
  auto goud = builtin_cosmetics();
  // Only the first item is kept, so changing that item or putting another before it in the
  // catalogue means changing the expected text below.
  goud.resize(1);
  EXPECT_EQ(
      write_cosmetics_json(goud),
      R"([{"id":"cape_goud","name":"Gouden Kluis","category":"Capes","price":1200,"rarity":"legendarisch","owned":false,"equipped":false,"color":"#e7b84a","texture":"/cosmetics/cape_goud.png","description":"Goud verloop met een munt in het midden."}])");
}

TEST(CosmeticJson, RoundTrip) {
  std::vector<Cosmetic> list = builtin_cosmetics();
  list.push_back(full());
  list.push_back(bare());
  auto text = write_cosmetics_json(list);
  // Stops the test here on an error, since the next step dereferences the result.
  ASSERT_TRUE(text);
  auto back = parse_cosmetics_json(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, list);
}

// Each text goes through the single-record codec, not the list parser, so the array cases are one
// record by position and not a list.
TEST(CosmeticJson, ReaderForms) {
  const std::string head = R"("id":"x","name":"X","category":"Hoofd","price":5,"rarity":"gewoon")";
  struct Case {
    std::string text;
    bool ok;
  };
  // The frames cases cover a negative number, a fraction form of a whole number and 4294967296,
  // one above the 32-bit range. The three arrays hold 17, 16 and 24 values: exactly the required
  // prefix, one too few, and one more than the 23 fields.
  const std::vector<Case> cases = {
      {"{" + head + R"(,"owned":true,"equipped":false,"color":"#0","texture":null,"tags":[1]})",
       true},
      {"{" + head + R"(,"equipped":false,"color":"#0"})", false},  // owned missing
      {"{" + head + R"(,"owned":true,"equipped":false,"color":"#0","id":"y"})", false},  // twice
      {"{" + head + R"(,"owned":true,"equipped":false,"color":"#0","frames":-1})", false},
      {"{" + head + R"(,"owned":true,"equipped":false,"color":"#0","frames":1.0})", false},
      {"{" + head + R"(,"owned":true,"equipped":false,"color":"#0","frames":4294967296})", false},
      {"{" + head + R"(,"owned":1,"equipped":false,"color":"#0"})", false},
      {R"(["x","X","C",5,"r",true,false,"#0",null,null,null,null,null,null,null,null,null])", true},
      {R"(["x","X","C",5,"r",true,false,"#0",null,null,null,null,null,null,null,null])", false},
      {R"(["x","X","C",5,"r",true,false,"#0",null,null,null,null,null,null,null,null,null,)"
       R"(null,null,null,null,null,"e",1])",
       false},
      {R"("x")", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto got = base::json::decode(c.text, parse_cosmetic());
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
  }
  // Cases 0 and 7 are picked by index, so new cases should be added after them or these numbers
  // changed.
  auto object = base::json::decode(cases[0].text, parse_cosmetic());
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->texture);
  auto array = base::json::decode(cases[7].text, parse_cosmetic());
  ASSERT_TRUE(array);
  // The 17-value array ends before the last six fields, which must come out absent.
  EXPECT_FALSE(array->collection || array->scalable || array->animated || array->is_new ||
               array->creator || array->emote_url);
}

}  // namespace
}  // namespace cosmetics
