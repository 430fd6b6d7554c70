/*
 * Pins the built-in catalogue to the page's asset folder and to fixed expectations. The first
 * tests compare the compiled text with catalog.json and check ids, key order, prices, brands and
 * flags; later ones follow each record's addresses to the art files, then try ownership, faulty
 * input and use from several threads. Most tests read the one shared item list, while those about
 * key order and tags parse the raw text, because the item reader does not keep that information.
 * Adding or changing an item usually means updating the counts and lists here as well.
 */
#include "launcher/src/cosmetics/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "base/files/files.h"
#include "base/json/json.h"

namespace cosmetics {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The build gives the folder relative to this test's executable.
const fs::path kAssets =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_COSMETICS_ASSETS).lexically_normal();

// The catalogue's ids in their order, one run of one category each.
const std::vector<std::pair<std::string, std::string>> kRuns = {
    {"Capes",
     "cape_goud cape_biljet cape_neon cape_politie cape_casino cape_oprichter cape_zonsondergang "
     "cape_smaragd cape_clubnacht cape_noorderlicht cape_lavastroom cape_datastroom cape_regenboog "
     "cape_oranjegekte cape_grachten cape_marmer cape_carbon cape_robijn cape_sterrenhemel "
     "cape_oud_nieuw cape_kluisdeur cape_gouden_tijger cape_oceaan cape_onweer cape_spoedrit "
     "cape_rode_haan cape_hologram cape_koningsmantel cape_stadscamo cape_plasma "
     "cape_diamanthandel cape_muntenregen cape_skyline cape_ijspegel cape_stoplicht"},
    {"Emotes",
     "emote_zwaaien emote_shuffle emote_geld_tellen emote_geldregen emote_salueren emote_klappen "
     "emote_shuffle_rivierloop emote_shuffle_zijstap emote_shuffle_hakteen emote_shuffle_kruis "
     "emote_groove_kopknik emote_groove_tweestap emote_groove_schouderrol emote_groove_armgolf "
     "emote_groove_straatbounce emote_groove_stampklap emote_groove_heupswing "
     "emote_groove_houseschok emote_groove_polderpolka emote_groove_spaghetti emote_groove_schaar "
     "emote_robot_modus emote_robot_servo emote_robot_systeemstart emote_glide_zweefpas "
     "emote_glide_ijsbaan emote_glide_zijwaarts emote_toprock_basis emote_toprock_kruisstap "
     "emote_toprock_molenwiek emote_toprock_bevriezen emote_dans_discovinger "
     "emote_dans_technopomp emote_dans_lijstwerk emote_dans_carnaval emote_dans_salsa "
     "emote_dans_slowmotion emote_viering_overwinning emote_viering_kampioen emote_viering_vuist "
     "emote_viering_knieval emote_viering_buiging emote_viering_juichen emote_viering_geldkanon "
     "emote_gebaar_duim emote_gebaar_facepalm emote_gebaar_schouders emote_gebaar_wenken "
     "emote_gebaar_nee emote_gebaar_ja emote_gebaar_nadenken emote_gebaar_bellen "
     "emote_gebaar_horloge emote_gebaar_rekken emote_gebaar_armen_over emote_gebaar_kushandje "
     "emote_gebaar_gapen emote_gebaar_kaarten emote_gebaar_dobbelen emote_gebaar_fooi "
     "emote_gebaar_stoppen emote_biljetten_tellen emote_geldregen_stapel emote_selfie "
     "emote_frisdrank_spray emote_koffie_drinken emote_boombox emote_trofee emote_autosleutels "
     "emote_koffer_open emote_dobbelstenen emote_microfoon emote_vlag_zwaaien emote_vissen "
     "emote_paraplu emote_luchtgitaar emote_dj_set emote_sterretje emote_confettikanon "
     "emote_ballonnen emote_makelaar_verkocht emote_politiebadge emote_klembord "
     "emote_moersleutel emote_pizzabezorger emote_taxi emote_krant_lezen emote_fooi_biljet"},
    {"Hoofd",
     "bandana_hoofd_blauw bandana_hoofd_zwart muts_oranje muts_bordeaux pet_tavenmoor "
     "pet_snapback_zwart vissershoed_camo hoed_fedora pet_royale_wit koptelefoon_neon "
     "fedora_krijtstreep cowboyhoed koptelefoon_pomme vissershoed_monarca kroon_zilver "
     "pet_velluto_monogram kroon_burgemeester pet_lusso_goud kroon_keizer"},
    {"Gezicht",
     "zonnebril studiebril ronde_bril bandana_rood gezichtsbandana_groen gezichtsbandana_zwart "
     "pilotenbril_spiegel skibril pilotenbril_goud monocle schildbril_prisma galamasker "
     "luxe_montuur_lusso ledmasker"},
    {"Nek",
     "strik_gala sjaal_club telefoontasje schoudertas_zwart hanger_tm touwketting_ster "
     "sjaal_zijde ketting_goud parelketting sjaal_monarca cubaanse_ketting_goud "
     "schoudertas_velluto cubaanse_ketting_ijs"},
    {"Pols",
     "armband_kralen leren_manchet horloge_leer armbanden_duo slimhorloge_sport horloge_goud "
     "armband_goud slimhorloge_pomme horloge_giardino horloge_mare armband_tennis "
     "horloge_imperatore horloge_ghiaccio"},
    {"Rug",
     "rugzak_school rugzak skateboard rugzak_trekking surfplank geldzak gitaar_akoestisch "
     "vleugels_nacht vleugels_geld rugzak_velluto vleugels_engel vleugels_neon jetpack "
     "vleugels_goud"},
    {"Benen",
     "kniebeschermers zomershort skinny_zwart spijkerbroek_gescheurd cargo_khaki cargo_stadscamo "
     "trainingsbroek_tempo jogger_brezza golfbroek_ruit leren_broek pantalon_velluto "
     "monogrambroek_lusso"},
    {"Voeten",
     "slippers_sokken werkschoenen instapper_dambord sneaker_dikke_zool sneaker_royale "
     "cowboylaarzen hightop_fiero runner_neon chelsea_velluto loafers_lusso hightop_kampioen"},
    {"Vleugels",
     "vleugels_draak_zwart vleugels_draak_rood vleugels_draak_groen vleugels_draak_blauw "
     "vleugels_draak_goud vleugels_demon_zwart vleugels_demon_rood vleugels_demon_paars "
     "vleugels_engel_wit vleugels_engel_zwart vleugels_engel_goud vleugels_vlinder_blauw "
     "vleugels_vlinder_roze vleugels_vlinder_monarch vleugels_neon_groen vleugels_neon_roze "
     "vleugels_neon_blauw vleugels_vleermuis vleugels_feniks vleugels_ijskristal "
     "vleugels_jetpack"},
    {"Hoofd",
     "hoorns_duivel_zwart hoorns_duivel_rood hoorns_duivel_wit hoorns_duivel_goud halo "
     "konijnenmuts konijnenmuts_zwart kattenoren kattenoren_wit astronautenhelm feestmuts "
     "hoge_hoed koksmuts tovenaarshoed vikinghelm politiepet brandweerhelm kerstmuts ledband "
     "antenne_cyber koptelefoon_kat"},
    {"Gezicht",
     "bril_3d vr_bril gasmasker clownsneus snor ooglapje cybervizier schedelmasker snorkel"},
    {"Metgezellen",
     "metgezel_drone metgezel_papegaai metgezel_spook metgezel_babydraak_zwart "
     "metgezel_babydraak_groen metgezel_babydraak_rood metgezel_minime metgezel_geldzak "
     "metgezel_ballon metgezel_bij metgezel_satelliet metgezel_robot metgezel_kwal metgezel_uil"},
    {"Aura's",
     "aura_munten aura_sterren aura_vuur aura_ijs aura_noten aura_hartjes aura_bliksem "
     "aura_schedels aura_smaragd aura_regenboog"},
    {"Pakken",
     "pak_smoking pak_astronaut pak_politie pak_brandweer pak_hazmat pak_trainingspak pak_ridder "
     "pak_cyber pak_kok pak_gevangene pak_spook pak_kerstman"},
    {"Rug", "rug_zwaard rug_gitaar_elektrisch rug_jetpack_neon rug_lantaarn"},
    {"Voeten", "laarzen_punk laarzen_punk_rood"},
    {"Benen", "riem_schedel"},
    {"Nek", "ketting_zwarthart"},
};

// Splits at white space. The id lists above are built from adjacent string literals that the
// compiler joins, so each piece needs its trailing space; without it the last id of one line and
// the first of the next would become one word.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Count, lowest and highest price of a group of items. Adding 150 and then 3500 gives {2, 150,
// 3500}.
struct Range {
  std::size_t count = 0;
  // The limits start at opposite extremes so that the first price added sets both of them.
  std::uint32_t low = UINT32_MAX;
  std::uint32_t high = 0;
  void add(std::uint32_t price) {
    ++count;
    low = std::min(low, price);
    high = std::max(high, price);
  }
  bool operator==(const Range&) const = default;
};
// Lets a failed comparison print readable text, such as "64 items, 0 to 350". It has to stay in
// the namespace of Range for the test library to find it.
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << r.count << " items, " << r.low << " to " << r.high;
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value. A failed read or
// parse is recorded and gives a null value, so callers must check the type before looking inside.
Value read_json(const fs::path& path) {
  auto text = base::read_file(path, base::kEditableFileLimit);
  EXPECT_TRUE(text) << path;
  if (!text) return nullptr;
  auto value = base::json::parse(*text);
  EXPECT_TRUE(value) << path;
  return value ? *value : Value();
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
  auto bytes = base::read_file(path, base::kEditableFileLimit);
  // The width and height end at byte 24, so a shorter file cannot be measured. The signature's
  // letters start at byte 1, after one byte that is not text. The {0, 0} result equals no expected
  // size, so a bad file fails the caller's comparison.
  if (!bytes || bytes->size() < 24 || bytes->compare(1, 3, "PNG") != 0) return {0, 0};
  // PNG stores numbers with the highest byte first: the bytes 0, 0, 0, 128 give 128. The first
  // byte is widened to unsigned before its shift by 24, which could otherwise reach the sign bit
  // of an int.
  auto be32 = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + at);
    return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  };
  return {be32(16), be32(20)};
}

TEST(Catalogue, TheCompiledTextIsThePagesFileByteForByte) {
  auto file = base::read_file(kAssets / "catalog.json", base::kEditableFileLimit);
  // Has to stop the test here, since the file's content is dereferenced from the next line on.
  ASSERT_TRUE(file);
  EXPECT_EQ(builtin_catalogue_text(), *file);
  EXPECT_EQ(file->size(), 80025u);
  // CR LF line ends only, one space of indentation per level.
  for (std::size_t at = file->find('\n'); at != std::string::npos; at = file->find('\n', at + 1)) {
    // Guards the index below: with a line feed at position 0, at - 1 would wrap round to a huge
    // number.
    ASSERT_GT(at, 0u);
    ASSERT_EQ((*file)[at - 1], '\r') << "bare line feed at byte " << at;
  }
  EXPECT_TRUE(file->starts_with("[\r\n {\r\n  \"id\": \"cape_goud\",\r\n")) << file->substr(0, 40);
}

TEST(Catalogue, IdsCategoriesAndSlotsFollowTheRuns) {
  const auto& items = builtin_items();
  ASSERT_EQ(items.size(), 314u);
  // Counts on across all runs, so an id that is missing, added or moved shows up as a shifted
  // position. Categories such as "Hoofd" occur in two runs, which is why the expectations are a
  // list of runs and not a map by category.
  std::size_t at = 0;
  for (const auto& [category, ids] : kRuns) {
    for (const auto& id : words(ids)) {
      // Stops before the index runs past the end if the lists above name more ids than the
      // catalogue holds.
      ASSERT_LT(at, items.size());
      EXPECT_EQ(items[at].id, id) << "position " << at;
      EXPECT_EQ(items[at].category, category) << id;
      ++at;
    }
  }
  // Together with the size check above this shows that no catalogue item is left over after the
  // last run.
  EXPECT_EQ(at, 314u);
}

TEST(Catalogue, KeysComeInTheDeclaredOrder) {
  // Works on the raw JSON, since the parsed items no longer show the order of their keys.
  auto raw = base::json::parse(builtin_catalogue_text());
  ASSERT_TRUE(raw);
  // This is every key an item may have, in order. It includes "tags", which the item reader has no
  // field for and skips.
  const std::vector<std::string> declared = {
      "id",         "name",     "category",    "slot",   "price",     "rarity",
      "color",      "brand",    "description", "frames", "frametime", "props",
      "collection", "scalable", "animated",    "tags",   "new"};
  std::size_t brand_late = 0;
  for (const auto& object : *raw) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    // Brand may also stand right after the description.
    auto expected_order = declared;
    auto b = std::find(keys.begin(), keys.end(), "brand");
    auto d = std::find(keys.begin(), keys.end(), "description");
    // A key that is missing gives end(), so the two positions say something about order only when
    // both were found.
    if (b != keys.end() && d != keys.end() && b > d) {
      ++brand_late;
      // Brand stands at index 7 and description at 8. Removing brand moves description to 7, so
      // inserting at 8 puts brand directly after it.
      expected_order.erase(expected_order.begin() + 7);
      expected_order.insert(expected_order.begin() + 8, "brand");
    }
    // Each search starts just after the previous match. Keys that are left out are stepped over,
    // while an unknown, repeated or misplaced key is not found. With id, name and slot the matches
    // are 0, 1 and 3, and the next search starts at 4, so a later "category" would fail.
    std::size_t pos = 0;
    for (const auto& k : keys) {
      auto found = std::find(expected_order.begin() + pos, expected_order.end(), k);
      ASSERT_NE(found, expected_order.end()) << object["id"] << " key " << k;
      pos = found - expected_order.begin() + 1;
    }
    if (object.contains("tags")) {
      for (const auto& tag : object["tags"]) EXPECT_TRUE(tag == "draak" || tag == "engel");
    }
  }
  // Makes sure the late position of brand really occurs; otherwise the exception above could go.
  EXPECT_GT(brand_late, 0u);
  std::map<std::string, int> tags;
  // Counts each tag over the whole catalogue, so a tag that is lost or added fails even though
  // both names are allowed above.
  for (const auto& object : *raw) {
    if (object.contains("tags")) {
      for (const auto& tag : object["tags"]) ++tags[tag.get<std::string>()];
    }
  }
  EXPECT_EQ(tags, (std::map<std::string, int>{{"draak", 8}, {"engel", 3}}));
}

// Gathers the figures per category and per rarity in one pass over the items, then compares them
// with the tables below. The counts in either table add up to 314, so a new item changes one row
// in each.
TEST(Catalogue, CategoriesRaritiesAndPricesKeepTheirRanges) {
  std::map<std::string, Range> by_category, by_rarity;
  std::map<std::string, std::set<std::string>> slots;
  std::vector<std::string> free;
  for (const Item& item : builtin_items()) {
    by_category[item.category].add(item.price);
    by_rarity[item.rarity].add(item.price);
    slots[item.category].insert(item.slot.value_or("<none>"));
    EXPECT_EQ(item.price % 10, 0u) << item.id;
    if (item.price == 0) free.push_back(item.id);
    EXPECT_EQ(item.color.size(), 7u) << item.id;
    // Upper-case hex digits fail as well; colours are written in lower case.
    EXPECT_EQ(item.color.find_first_not_of("#0123456789abcdef"), std::string::npos) << item.id;
  }
  // Each row gives the category's slot, then the number of items and the lowest and highest price.
  const std::map<std::string, std::pair<std::string, Range>> categories = {
      {"Capes", {"cape", {35, 0, 2800}}},
      {"Emotes", {"emote", {88, 0, 2000}}},
      {"Hoofd", {"hoofd", {40, 150, 3500}}},
      {"Gezicht", {"gezicht", {23, 150, 2400}}},
      {"Nek", {"nek", {14, 200, 2800}}},
      {"Pols", {"pols", {13, 150, 3800}}},
      {"Rug", {"rug", {18, 200, 3200}}},
      {"Benen", {"benen", {13, 150, 2600}}},
      {"Voeten", {"voeten", {13, 120, 3000}}},
      {"Vleugels", {"vleugels", {21, 1200, 3600}}},
      {"Metgezellen", {"metgezel", {14, 600, 2600}}},
      {"Aura's", {"aura", {10, 1000, 2400}}},
      {"Pakken", {"pak", {12, 500, 2800}}}};
  // Catches categories missing from the table, which the loop below would never look up. It has to
  // come before that loop, because operator[] adds an empty entry for any name not found.
  EXPECT_EQ(by_category.size(), categories.size());
  for (const auto& [category, expected] : categories) {
    EXPECT_EQ(by_category[category], expected.second) << category;
    // Comparing with a set of one requires all items of a category to share the same slot.
    EXPECT_EQ(slots[category], std::set<std::string>{expected.first}) << category;
  }
  const std::map<std::string, Range> rarities = {{"gewoon", {64, 0, 350}},
                                                 {"zeldzaam", {81, 250, 800}},
                                                 {"episch", {65, 650, 1500}},
                                                 {"legendarisch", {68, 0, 2500}},
                                                 {"mythisch", {36, 2000, 3800}}};
  EXPECT_EQ(by_rarity, rarities);
  // A vector, so the order counts too: it is the catalogue's own. The cape is listed because its
  // price is 0, although its description says it is not for sale.
  EXPECT_EQ(free, (std::vector<std::string>{"cape_oprichter", "emote_zwaaien", "emote_gebaar_nee",
                                            "emote_gebaar_ja"}));
}

TEST(Catalogue, FixedEntriesNamesAndDescriptions) {
  const Item* goud = find_item("cape_goud");
  // find_item gives null for an unknown id, so the test must stop before the pointer is used.
  ASSERT_TRUE(goud);
  // The inner braces fill the Cosmetic base of Item. Members that are not named take their
  // defaults, so the comparison also expects nothing owned, equipped or addressed yet.
  EXPECT_EQ(*goud, (Item{{.id = "cape_goud",
                          .name = "Gouden Kluis",
                          .category = "Capes",
                          .price = 1200,
                          .rarity = "legendarisch",
                          .color = "#e7b84a",
                          .slot = "cape",
                          .description = "Goud verloop met een munt in het midden."}}));
  const Item* founder = find_item("cape_oprichter");
  ASSERT_TRUE(founder);
  EXPECT_EQ(founder->name, "Oprichter");
  EXPECT_EQ(founder->rarity, "legendarisch");
  EXPECT_EQ(founder->color, "#1a1a1d");
  EXPECT_EQ(founder->description, "Alleen voor de eerste spelers. Niet te koop.");
  // Only the first element names its type; the plain braces after it take the pair type deduced
  // from that one.
  for (auto [id, name] : {std::pair{"emote_zwaaien", "Zwaaien"},
                          {"emote_gebaar_ja", "Ja knikken"},
                          {"emote_gebaar_nee", "Nee schudden"}}) {
    ASSERT_TRUE(find_item(id));
    EXPECT_EQ(find_item(id)->name, name);
    EXPECT_EQ(find_item(id)->rarity, "gewoon");
  }
  std::set<std::string> without;
  for (const Item& item : builtin_items()) {
    // Tests whether the description is present, not whether it has text: an empty description
    // would not be listed here.
    if (!item.description) without.insert(item.id);
  }
  EXPECT_EQ(without, (std::set<std::string>{"pet_tavenmoor", "hoed_fedora", "kroon_burgemeester",
                                            "zonnebril", "bandana_rood", "ketting_goud",
                                            "horloge_goud", "rugzak", "vleugels_geld"}));
}

// Collects brands, collections, flags and animation data in one pass, then compares whole maps, so
// an unexpected name fails just as a wrong count does.
TEST(Catalogue, BrandsCollectionsFlagsAndAnimatedCapes) {
  std::map<std::string, int> brands, collections, animated, scalable;
  int props = 0, fresh = 0;
  std::map<std::string, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string>>
      framed;
  for (const Item& item : builtin_items()) {
    // Wearables have no marker of their own: any slot other than the cape and emote ones counts.
    // This works on items, which keep their slot, and would not on the page's records, where capes
    // and emotes lose it.
    const bool wearable = item.slot != kCapeSlot && item.slot != kEmoteSlot;
    if (item.brand) {
      EXPECT_TRUE(wearable) << item.id;
      ++brands[*item.brand];
      if (*item.brand == "Orologi") {
        EXPECT_EQ(item.category, "Pols") << item.id;
      }
    }
    if (item.collection) {
      EXPECT_TRUE(wearable) << item.id;
      ++collections[*item.collection];
    }
    for (auto flag : {item.props, item.scalable, item.animated, item.is_new}) {
      // The text only ever gives true.
      if (flag) {
        EXPECT_TRUE(*flag) << item.id;
      }
    }
    // Testing for presence is enough to count here, because the loop above has already required
    // every flag that is present to be true.
    if (item.props) {
      EXPECT_EQ(item.category, "Emotes") << item.id;
      ++props;
    }
    if (item.animated) ++animated[item.category];
    if (item.scalable) ++scalable[item.category];
    if (item.is_new) ++fresh;
    // The two values belong together: the next line reads frametime whenever frames is set.
    EXPECT_EQ(item.frames.has_value(), item.frametime.has_value()) << item.id;
    if (item.frames) framed[item.id] = {*item.frames, *item.frametime, item.price, item.rarity};
  }
  EXPECT_EQ(brands, (std::map<std::string, int>{{"Pomme", 15},
                                                {"Lusso", 9},
                                                {"Stoer", 8},
                                                {"Tempo", 8},
                                                {"Brezza", 7},
                                                {"Royale", 7},
                                                {"Dijkwerk", 6},
                                                {"Fiero", 6},
                                                {"Monarca", 5},
                                                {"Velluto", 5},
                                                {"Nordlicht", 4},
                                                {"Orologi", 4}}));
  EXPECT_EQ(collections, (std::map<std::string, int>{
                             {"Halloween", 17}, {"Cyberpunk", 11}, {"Winter", 4}, {"Ruimte", 3}}));
  EXPECT_EQ(props, 64);
  EXPECT_EQ(animated,
            (std::map<std::string, int>{
                {"Vleugels", 21}, {"Metgezellen", 14}, {"Aura's", 10}, {"Hoofd", 9}, {"Rug", 1}}));
  EXPECT_EQ(scalable,
            (std::map<std::string, int>{{"Vleugels", 21}, {"Metgezellen", 14}, {"Hoofd", 4}}));
  EXPECT_EQ(fresh, 95);
  using F = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string>;
  // Each row holds frames, frametime, price and rarity. Comparing the whole map also shows that no
  // other item has frames.
  EXPECT_EQ(framed, (std::map<std::string, F>{{"cape_clubnacht", {12, 2, 1600, "legendarisch"}},
                                              {"cape_noorderlicht", {12, 3, 1800, "legendarisch"}},
                                              {"cape_lavastroom", {12, 2, 2200, "mythisch"}},
                                              {"cape_datastroom", {10, 2, 1400, "episch"}},
                                              {"cape_sterrenhemel", {12, 3, 1500, "legendarisch"}},
                                              {"cape_oud_nieuw", {12, 2, 2400, "mythisch"}},
                                              {"cape_onweer", {8, 3, 1700, "legendarisch"}},
                                              {"cape_hologram", {12, 2, 2600, "mythisch"}},
                                              {"cape_plasma", {12, 2, 2800, "mythisch"}}}));
}

// Every address a record points to exists among the page's assets, and the
// flags mirror the art files.
TEST(Catalogue, ArtExistsAndTheFlagsMirrorIt) {
  // Gathers the props that emotes use, for the comparison with the props folder at the end.
  std::set<std::string> props_used;
  for (const Cosmetic& c : builtin_cosmetics()) {
    // The catalogue entry supplies the flags that the art files are checked against below.
    const Item* item = find_item(c.id);
    ASSERT_TRUE(item);
    for (const auto& address : {c.texture, c.preview, c.model}) {
      if (address) {
        // Addresses begin with "/cosmetics/", so they are resolved from the folder above the
        // assets. The leading slash must go: joining a path with an absolute one would discard the
        // left side.
        EXPECT_TRUE(fs::is_regular_file(kAssets.parent_path() / address->substr(1))) << *address;
      }
    }
    if (c.texture) {
      EXPECT_EQ(png_size(kAssets / (c.id + ".png")),
                (std::pair<std::uint32_t, std::uint32_t>{128, 64}))
          << c.id;
      // An animated cape has a second image, as wide as the still one and one still height per
      // frame: 12 frames make it 128 by 768.
      if (c.frames) {
        EXPECT_EQ(png_size(kAssets / (c.id + "_anim.png")),
                  (std::pair<std::uint32_t, std::uint32_t>{128, 64 * *c.frames}))
            << c.id;
      } else {
        // The reverse check: an animation image whose catalogue entry has no frames is reported
        // too.
        EXPECT_FALSE(fs::exists(kAssets / (c.id + "_anim.png"))) << c.id;
      }
    }
    if (c.preview) {
      // Dropping the first six characters removes "emote_", so "emote_zwaaien" is looked up as
      // "zwaaien.json".
      const Value anim = read_json(kAssets / "emotes" / (c.id.substr(6) + ".json"));
      // The type test comes first because a file that could not be read arrives here as null. An
      // empty props list counts as having none.
      const bool has_props = anim.is_object() && anim.contains("props") &&
                             anim["props"].is_array() && !anim["props"].empty();
      // An absent flag counts as false, so the flag must be given exactly when the animation has
      // props.
      EXPECT_EQ(has_props, item->props.value_or(false)) << c.id;
      if (has_props) {
        for (const auto& p : anim["props"]) {
          props_used.insert(p["prop"].get<std::string>());
          EXPECT_TRUE(
              fs::is_regular_file(kAssets / "props" / (p["prop"].get<std::string>() + ".json")));
        }
      }
    }
    if (c.model) {
      const Value model = read_json(kAssets / "wearables" / (c.id + ".json"));
      ASSERT_TRUE(model.is_object()) << c.id;
      // The slot can be dereferenced here: records with a model are wearables, the one kind that
      // keeps it.
      EXPECT_EQ(model["slot"], *c.slot) << c.id;
      // Slot, price and rarity are stored in both the catalogue and the model file, so a change to
      // one has to be made in the other.
      EXPECT_EQ(model["price"], c.price) << c.id;
      EXPECT_EQ(model["rarity"], c.rarity) << c.id;
      EXPECT_EQ(model.value("scalable", false), item->scalable.value_or(false)) << c.id;
      // One box with an "anim" key is enough to make the whole model count as animated.
      bool moving = false;
      for (const auto& box : model["boxes"]) moving = moving || box.contains("anim");
      EXPECT_EQ(moving, item->animated.value_or(false)) << c.id;
      if (model.contains("texture")) {
        EXPECT_TRUE(fs::is_regular_file(kAssets.parent_path() /
                                        model["texture"].get<std::string>().substr(1)));
      }
    }
  }
  EXPECT_TRUE(fs::is_regular_file(kAssets / "skin_default.png"));
  std::set<std::string> prop_files;
  // stem() drops the extension, which leaves the same bare names that the animations use.
  for (const auto& entry : fs::directory_iterator(kAssets / "props")) {
    prop_files.insert(entry.path().stem().string());
  }
  // Equality works both ways: no emote names a prop without a file, and no prop file lies there
  // unused.
  EXPECT_EQ(props_used, prop_files);
}

TEST(Catalogue, RecordsFromTheOwnedAndEquippedSets) {
  // With both sets empty, whatever is owned below comes from the rule for free emotes alone.
  auto plain = builtin_cosmetics();
  ASSERT_EQ(plain.size(), 314u);
  std::vector<std::string> owned;
  for (const auto& c : plain) {
    if (c.owned) owned.push_back(c.id);
    EXPECT_FALSE(c.equipped);
    // The catalogue has no keys for these two members, so they must stay unset in every record.
    EXPECT_FALSE(c.creator || c.emote_url);
  }
  // The free cape is absent here although its price is 0, because only emotes become owned through
  // their price.
  EXPECT_EQ(owned,
            (std::vector<std::string>{"emote_zwaaien", "emote_gebaar_nee", "emote_gebaar_ja"}));

  // Each set has one real id and one unknown id. The unknown ones add no record, since the sets
  // are only consulted for entries the catalogue has.
  auto marked = catalogue_to_cosmetics({"cape_oprichter", "not_an_item"}, {"halo", "nope"});
  ASSERT_EQ(marked.size(), 314u);
  // Returns a copy and dereferences the search result without a check, so it may only be called
  // with ids that exist.
  auto find = [&](std::string_view id) {
    return *std::find_if(marked.begin(), marked.end(), [&](const auto& c) { return c.id == id; });
  };
  EXPECT_TRUE(find("cape_oprichter").owned);
  EXPECT_FALSE(find("cape_oprichter").equipped);
  EXPECT_TRUE(find("halo").equipped);
  // Owned and equipped are set independently: an equipped item that is not in the owned set stays
  // unowned.
  EXPECT_FALSE(find("halo").owned);

  const Cosmetic goud = find("cape_goud");
  EXPECT_EQ(goud.texture, "/cosmetics/cape_goud.png");
  // The slot is "cape" in the catalogue but cleared in the record, and a cape gets no address
  // besides its texture.
  EXPECT_FALSE(goud.slot || goud.preview || goud.model);
  const Cosmetic wave = find("emote_zwaaien");
  EXPECT_EQ(wave.preview, "/cosmetics/emote_zwaaien.gif");
  EXPECT_FALSE(wave.slot || wave.texture || wave.model);
  const Cosmetic halo = find("halo");
  // A wearable keeps its slot next to the model address, unlike the cape and the emote above.
  EXPECT_EQ(halo.slot, "hoofd");
  EXPECT_EQ(halo.model, "/cosmetics/wearables/halo.json");
  const Cosmetic plasma = find("cape_plasma");
  EXPECT_EQ(plasma.texture, "/cosmetics/cape_plasma.png");
  EXPECT_EQ(plasma.frames, 12u);
  EXPECT_EQ(plasma.frametime, 2u);
  // Flags the catalogue does not set stay absent, not false.
  EXPECT_FALSE(goud.props || goud.scalable || goud.animated || goud.is_new);
}

TEST(Catalogue, ReaderFaultsGiveAnEmptyList) {
  // The smallest accepted object, plus an unknown key, which is skipped, and a null brand, which
  // is allowed because that field is optional.
  const std::string good =
      R"([{"id":"a","name":"A","category":"Capes","slot":"cape","price":1,"rarity":"gewoon","color":"#000000","tags":["x"],"brand":null}])";
  EXPECT_EQ(parse_builtin_catalogue(good).size(), 1u);
  // The array form may stop after the seven required values; the optional ones that would follow
  // are simply absent.
  EXPECT_EQ(parse_builtin_catalogue(R"([["a","A","Capes","cape",1,"gewoon","#000000"]])").size(),
            1u);
  // In order: text after the array, a repeated id, a missing id, a negative price, a fractional
  // price, an array one value short of the required seven, and a null slot.
  for (
      const std::string& bad : std::vector<std::string>{
          good + "x",
          std::string(
              R"([{"id":"a","id":"b","name":"A","category":"C","slot":"s","price":1,"rarity":"r","color":"c"}])"),
          std::string(
              R"([{"name":"A","category":"C","slot":"s","price":1,"rarity":"r","color":"c"}])"),
          std::string(
              R"([{"id":"a","name":"A","category":"C","slot":"s","price":-1,"rarity":"r","color":"c"}])"),
          std::string(
              R"([{"id":"a","name":"A","category":"C","slot":"s","price":1.5,"rarity":"r","color":"c"}])"),
          std::string(R"([["a","A","Capes","cape",1,"gewoon"]])"),
          std::string(
              R"([{"id":"a","name":"A","category":"C","slot":null,"price":1,"rarity":"r","color":"c"}])"),
      }) {
    EXPECT_TRUE(parse_builtin_catalogue(bad).empty()) << bad;
  }
}

TEST(Catalogue, FirstUseFromManyThreadsSharesOneList) {
  // Sized up front, so each thread writes only its own element and the vector never moves while
  // they run.
  std::vector<const std::vector<Item>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is copied into the lambda because the loop goes on changing i while the threads
    // run.
    threads.emplace_back([&seen, i] { seen[i] = &builtin_items(); });
  }
  // Every thread has to be joined before its result is read, and also before its std::thread
  // object is destroyed, which would otherwise end the program.
  for (auto& t : threads) t.join();
  // Comparing addresses, not contents, shows that all callers got the same list and not equal
  // copies.
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace cosmetics
