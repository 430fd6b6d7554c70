/*
 * Tests the path from the website's reply to shop records: which replies decode, which items
 * survive the conversion and what the surviving records hold. The helpers build an item that needs
 * only a valid id to pass as a cape or emote, and reduce a conversion to the ids that were kept,
 * so a case differs from a good item in one respect.
 */
#include "launcher/src/cosmetics/creators.h"

#include <gtest/gtest.h>

namespace cosmetics {
namespace {

// The default asset is a path and not a full address, so the result also depends on the base
// address given to the conversion.
CreatorItem item(std::string id, std::string slot = "",
                 std::optional<std::string> asset = std::string("/art/a.png")) {
  CreatorItem i;
  i.id = std::move(id);
  i.slot = std::move(slot);
  i.asset = std::move(asset);
  return i;
}

// The default base is an https address, which lets asset paths join; tests of the join rule pass
// their own.
std::vector<std::string> kept_ids(std::vector<CreatorItem> items,
                                  std::string_view base = "https://w.nl") {
  std::vector<std::string> out;
  for (const auto& c : creator_to_cosmetic(std::move(items), base)) out.push_back(c.id);
  return out;
}

TEST(CreatorItems, IdSlotAndAssetRules) {
  // The prefix is 11 bytes and 53 more make 64, the longest id allowed; the case with one extra
  // letter is refused.
  const std::string long_ok = "cape_maker_" + std::string(53, 'a');  // 64 bytes
  struct Case {
    CreatorItem in;
    bool kept;
  };
  // The id cases come first: "cape_maker" has 10 bytes and is too short, and the escaped bytes are
  // one accented letter in UTF-8, outside the allowed set. Then come the slots, which count for
  // wearables only, and last the assets, where the scheme must be in lower case.
  const std::vector<Case> cases = {
      {item("cape_maker_"), true},
      {item("cape_maker"), false},
      {item(long_ok), true},
      {item(long_ok + "a"), false},
      {item("cape_maker_Big"), false},
      {item("cape_maker_a-b"), false},
      {item("cape_maker_\xc3\xa9"), false},
      {item("Cape_maker_a"), false},
      {item("other_maker_a"), false},
      {item("wear_maker_a", "vleugels"), false},
      {item("wear_maker_a", "Hoofd"), false},
      {item("wear_maker_a", ""), false},
      {item("wear_maker_a", "pols"), true},
      {item("emote_maker_a", "onzin"), true},
      {item("cape_maker_a", "", std::nullopt), false},
      {item("cape_maker_a", "", ""), false},
      {item("cape_maker_a", "", "art/a.png"), false},
      {item("cape_maker_a", "", "ftp://x/a.png"), false},
      {item("cape_maker_a", "", "HTTPS://x/a.png"), false},
      {item("cape_maker_a", "", "/art/../a.png"), false},
      {item("cape_maker_a", "", "/art/a..png"), false},
      {item("cape_maker_a", "", "http://x/a.png"), true},
      {item("cape_maker_a", "", "https://x/a.png"), true},
  };
  for (const auto& c : cases) {
    // One item per call, so a failure points to its own case.
    EXPECT_EQ(kept_ids({c.in}).size(), c.kept ? 1u : 0u)
        << c.in.id << " " << c.in.slot << " " << c.in.asset.value_or("<none>");
  }
}

TEST(CreatorItems, PathsJoinOnlyASecureWebsiteAddress) {
  EXPECT_EQ(kept_ids({item("cape_maker_a")}, "http://127.0.0.1:8080/").size(), 1u);
  EXPECT_TRUE(kept_ids({item("cape_maker_a")}, "http://w.nl").empty());
  EXPECT_TRUE(kept_ids({item("cape_maker_a")}, " ").empty());
}

TEST(CreatorItems, RecordsByKind) {
  // The slot is one that a wearable could not have; the cape is kept, and the record must not
  // carry the slot.
  auto cape = item("cape_maker_a", "onzin", "/art/a.png");
  // One frame is below the minimum of 2 and must come out absent, while the frametime set next to
  // it stays.
  cape.frames = 1;
  cape.frametime = 3;
  auto emote = item("emote_maker_b", "", "http://cdn.nl/b.json");
  // A single space is not empty, so it stays the name and the id does not replace it. The empty
  // rarity and color below likewise count as given and must not get the defaults.
  emote.name = " ";
  emote.rarity = "";
  emote.color = "";
  emote.creator = "Maker";
  emote.frames = 2;
  auto wear = item("wear_maker_c", "pols");
  wear.price = 700;
  wear.description = "d";
  // The base ends in three slashes, yet the joined addresses below hold just one before the path.
  auto list = creator_to_cosmetic({cape, emote, wear}, "https://w.nl///");
  ASSERT_EQ(list.size(), 3u);

  EXPECT_EQ(list[0].name, "cape_maker_a");
  EXPECT_EQ(list[0].category, "Capes");
  EXPECT_EQ(list[0].rarity, "maker");
  EXPECT_EQ(list[0].color, "#fdd906");
  EXPECT_EQ(list[0].texture, "https://w.nl/art/a.png");
  EXPECT_FALSE(list[0].slot || list[0].model || list[0].emote_url || list[0].preview);
  EXPECT_FALSE(list[0].frames);
  EXPECT_EQ(list[0].frametime, 3u);

  EXPECT_EQ(list[1].name, " ");
  EXPECT_EQ(list[1].category, "Emotes");
  EXPECT_EQ(list[1].rarity, "");
  EXPECT_EQ(list[1].color, "");
  EXPECT_EQ(list[1].emote_url, "http://cdn.nl/b.json");  // a full address, unchanged
  EXPECT_EQ(list[1].creator, "Maker");
  EXPECT_EQ(list[1].frames, 2u);
  EXPECT_FALSE(list[1].texture || list[1].preview || list[1].slot);

  EXPECT_EQ(list[2].category, "Pols");
  EXPECT_EQ(list[2].slot, "pols");
  EXPECT_EQ(list[2].model, "https://w.nl/art/a.png");
  EXPECT_EQ(list[2].price, 700u);
  EXPECT_EQ(list[2].description, "d");
  // The reply has no fields for these members, so they must keep their defaults.
  for (const auto& c : list) {
    EXPECT_FALSE(c.owned || c.equipped || c.brand || c.props || c.is_new);
  }
}

// Covers the seven accepted slots. The items carry no category, so it must be derived from the
// slot, and the plain comparison works because records come out in reply order.
TEST(CreatorItems, WearableCategoriesFromTheCatalogue) {
  std::vector<CreatorItem> items;
  for (const char* slot : {"hoofd", "gezicht", "nek", "rug", "pols", "benen", "voeten"}) {
    items.push_back(item(std::string("wear_maker_") + slot, slot));
  }
  std::vector<std::string> categories;
  for (const auto& c : creator_to_cosmetic(items, "https://w.nl")) categories.push_back(c.category);
  EXPECT_EQ(categories, (std::vector<std::string>{"Hoofd", "Gezicht", "Nek", "Rug", "Pols", "Benen",
                                                  "Voeten"}));
}

TEST(CreatorItems, ReplyForms) {
  const std::string a = R"({"id":"cape_maker_a","asset":"/a.png"})";
  // The same kind of item by position: ten values up to the asset, with frames and frametime left
  // off at the end.
  const std::string b = R"(["cape_maker_b","B","","",0,null,null,null,null,"/b.png"])";
  struct Case {
    std::string reply;
    int items;  // -1: the reply fails
  };
  // In the array form the outer array stands for the list record, whose one field is the items. So
  // "[[a,b]]" gives two items, while "[a,a]" has two values for one field and fails. A missing
  // "items" means an empty list, but null in its place is an error.
  const std::vector<Case> cases = {
      {R"({"items":[]})", 0},
      {"{}", 0},
      {"[]", 0},
      {"[[" + a + "," + b + "]]", 2},
      {R"({"items":[)" + a + R"(],"other":1})", 1},
      {"[" + a + "," + a + "]", -1},
      {R"({"items":null})", -1},
      {R"({"items":[{"name":"x"}]})", -1},
      {R"({"items":[{"id":"x","name":null}]})", -1},
      {R"({"items":[{"id":"x","price":-1}]})", -1},
      {R"({"items":[],"items":[]})", -1},
      {"[[],[]]", -1},
      {R"("x")", -1},
  };
  for (const auto& c : cases) {
    // Repeated keys are refused already while parsing, so the case with "items" twice may end here
    // without reaching the decoder; that counts as the expected failure.
    auto value = base::json::parse(c.reply, {base::json::Duplicates::refuse});
    if (!value) {
      EXPECT_EQ(c.items, -1) << c.reply;
      continue;
    }
    auto list = parse_creator_list(*value);
    EXPECT_EQ(list ? static_cast<int>(list->items.size()) : -1, c.items) << c.reply;
  }
}

TEST(CreatorItems, CachePath) {
  EXPECT_EQ(creators_cache_path("/d"), std::filesystem::path("/d/cache/creators.json"));
}

}  // namespace
}  // namespace cosmetics
