/*
 * Pins down how the website's cosmetics replies become the lists the launcher shows. The tests go
 * from the pure steps to the network ones: merge_inventory and the kind filter work on values in
 * memory, store_get talks to a FakeShop on its own address, and load_inventory and load_catalogue
 * join fetching and merging. Replies are set on the shop per path, and its counts and recorded
 * authorization headers show which requests really left. The error sentences are compared as text,
 * so rewording one in the store breaks a test here.
 */
#include "launcher/src/cosmetics/website_store.h"

#include <gtest/gtest.h>

#include "base/files/files.h"
#include "launcher/src/cosmetics/catalogue.h"
#include "launcher/src/cosmetics/creators.h"
#include "launcher/src/cosmetics/fake_shop_test_support.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace cosmetics {
namespace {

using base::json::Value;
using test_support::FakeShop;
using test_support::shop_test_client;

// These serve both as the path given to store_get and as the key under which FakeShop holds its
// reply and counts.
const std::string kInventory = "/api/launcher/cosmetics";
const std::string kCreators = "/api/launcher/cosmetics/creators";

// The value is captured by copy, so the loader outlives the argument. std::nullopt plays an
// account that was never linked.
LinkTokenLoader token(std::optional<std::string> value) {
  return [value] { return value; };
}

// Dereferences the parse result unchecked, so the text must be valid JSON. Unreadable bodies are
// tested through FakeShop instead.
Value json(std::string_view text) { return *base::json::parse(text); }

std::vector<std::string> ids(const std::vector<Cosmetic>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

// The id must be in the list, because the result of find_if is dereferenced unchecked. The
// reference points into `list` and lives no longer than it does.
const Cosmetic& by_id(const std::vector<Cosmetic>& list, std::string_view id) {
  return *std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
}

TEST(MergeInventory, OwnedEquippedAndKinds) {
  // Nothing owned, no kinds: capes and emotes, the free emotes owned.
  auto plain = merge_inventory(builtin_cosmetics(), json(R"({"items":[],"balance":0})"));
  ASSERT_TRUE(plain);
  // The two default kinds together make 123 items, the same number the empty categories list must
  // give further down.
  EXPECT_EQ(plain->items.size(), 35u + 88u);
  std::vector<std::string> owned;
  for (const auto& c : plain->items) {
    if (c.owned) owned.push_back(c.id);
  }
  EXPECT_EQ(owned,
            (std::vector<std::string>{"emote_zwaaien", "emote_gebaar_nee", "emote_gebaar_ja"}));

  // The two flags are independent: cape_goud is equipped without an "owned" field and stays
  // unowned. An "owned":false cannot take away a free emote, a negative balance is passed on as it
  // is, and "categories":null counts as no categories at all.
  auto marked = merge_inventory(
      builtin_cosmetics(),
      json(R"({"items":[{"id":"cape_goud","equipped":true},{"id":"cape_neon","owned":true},
                        {"id":"cape_neon","owned":true,"equipped":true},
                        {"id":"emote_zwaaien","owned":false}],
               "balance":-5,"categories":null})"));
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->balance, -5);
  EXPECT_FALSE(by_id(marked->items, "cape_goud").owned);
  EXPECT_TRUE(by_id(marked->items, "cape_goud").equipped);
  EXPECT_TRUE(by_id(marked->items, "cape_neon").owned);
  EXPECT_TRUE(by_id(marked->items, "cape_neon").equipped);  // the later entry counts
  EXPECT_TRUE(by_id(marked->items, "emote_zwaaien").owned);

  auto heads = merge_inventory(builtin_cosmetics(),
                               json(R"({"items":[],"balance":1,"categories":["hoofd"]})"));
  ASSERT_TRUE(heads);
  EXPECT_EQ(heads->items.size(), 40u);
  // An empty list of kinds does not mean an empty shop: it falls back to the default kinds, 35 +
  // 88 = 123 items.
  auto empty_kinds =
      merge_inventory(builtin_cosmetics(), json(R"({"items":[],"balance":1,"categories":[]})"));
  ASSERT_TRUE(empty_kinds);
  EXPECT_EQ(empty_kinds->items.size(), 123u);
  // The array form.
  auto array = merge_inventory(builtin_cosmetics(), json(R"([[["cape_goud",true]],7])"));
  // In this form position replaces the names: first the items, then the balance, and within an
  // item the id before the owned flag. So 7 becomes the balance and `true` marks cape_goud as
  // owned.
  ASSERT_TRUE(array);
  EXPECT_EQ(array->balance, 7);
  EXPECT_TRUE(by_id(array->items, "cape_goud").owned);
}

TEST(MergeInventory, BadRepliesFail) {
  // Every reply here is valid JSON, so the failure has to come from the shape check: a fractional
  // balance, a missing items or balance field, an item without id, a kind that is no string, a
  // balance too large for 64 bits, and values that are no inventory at all.
  for (const char* reply :
       {R"({"items":[],"balance":1.5})", R"({"balance":1})", R"({"items":[]})",
        R"({"items":[{"owned":true}],"balance":1})", R"({"items":[],"balance":1,"categories":[1]})",
        R"({"items":[],"balance":99999999999999999999})", "null", "[]"}) {
    auto got = merge_inventory(builtin_cosmetics(), json(reply));
    ASSERT_FALSE(got) << reply;
    EXPECT_TRUE(got.error().text().starts_with("Onverwacht antwoord: ")) << got.error();
  }
}

// The kind follows from the category before the slot: `a` has slot "x" and still counts as
// "emote". A category without a fixed kind is lower-cased, accents included, so "ÉCHARPES" becomes
// "écharpes".
TEST(StoreKinds, FilterKeepsOrderAndKinds) {
  Cosmetic a;
  a.id = "a";
  a.category = "Emotes";
  a.slot = "x";
  Cosmetic b;
  b.id = "b";
  b.category = "Capes";
  Cosmetic c;
  c.id = "c";
  c.category = "Vleugels";
  c.slot = "vleugels";
  Cosmetic d;
  d.id = "d";
  d.category = "ÉCHARPES";
  EXPECT_EQ(store_kind(a), "emote");
  EXPECT_EQ(store_kind(b), "cape");
  EXPECT_EQ(store_kind(c), "vleugels");
  EXPECT_EQ(store_kind(d), "écharpes");
  // The result follows the order of the items, not of the wanted kinds: "écharpes" is asked for
  // first, yet `a` comes before `d`.
  EXPECT_EQ(ids(filter_store_kinds({a, b, c, d}, {"écharpes", "emote"})),
            (std::vector<std::string>{"a", "d"}));
  // Wanted kinds are compared exactly; `b` has kind "cape", so "Cape" selects nothing.
  EXPECT_EQ(ids(filter_store_kinds({a, b, c, d}, {"Cape"})), std::vector<std::string>{});
  EXPECT_EQ(default_store_kinds(), (std::vector<std::string>{"cape", "emote"}));
}

TEST(StoreGet, TokenAndErrorTexts) {
  FakeShop shop;
  auto client = shop_test_client();
  const std::string base = shop.base_url();

  EXPECT_EQ(store_get("  ", kInventory, client, true, token("t")).error().text(),
            "Koppelen staat uit: linkApiUrl is niet ingesteld.");
  EXPECT_EQ(store_get(base, kInventory, client, true, token(std::nullopt)).error().text(),
            "Koppel eerst je account.");
  // The second call had the shop's real address, so this shows that a missing token is noticed
  // before any request is sent.
  EXPECT_EQ(shop.count(kInventory), 0u);

  shop.set(kInventory, {200, R"({"items":[],"balance":3})"});
  // The base ends with a slash and the path begins with one; the request must still arrive at
  // kInventory.
  auto got = store_get(base + "/", kInventory, client, true, token("geheim"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["balance"], 3);
  shop.set(kCreators, {200, "null"});
  // A JSON null is a readable reply and so a success, unlike the empty body below. With `false`
  // the token stays home although the loader has one, which the empty authorization entry
  // confirms.
  EXPECT_EQ(store_get(base, kCreators, client, false, token("geheim")), Value(nullptr));
  EXPECT_EQ(shop.authorization(kInventory), std::vector<std::string>{"Bearer geheim"});
  EXPECT_EQ(shop.authorization(kCreators), std::vector<std::string>{""});

  struct Case {
    test_support::ShopReply reply;
    std::string error;
  };
  // An "error" text in the reply wins over the status line, which is used when the body offers
  // none. A success status with an unreadable body is still a failure, for 200 and 204 alike.
  const std::vector<Case> cases = {
      {{403, R"({"error":"Geen toegang"})"}, "Geen toegang"},
      {{500, "kapot"}, "Server gaf HTTP 500 Internal Server Error"},
      {{200, ""}, "Onverwacht antwoord: antwoord niet leesbaar"},
      {{204, ""}, "Onverwacht antwoord: antwoord niet leesbaar"},
      {{200, "<html>"}, "Onverwacht antwoord: antwoord niet leesbaar"},
      // The token goes nowhere else: a redirect is not followed.
      {{302, "", base + "/elsewhere"}, "Server gaf HTTP 302 Found"},
  };
  for (const auto& c : cases) {
    shop.set(kInventory, c.reply);
    auto failed = store_get(base, kInventory, client, true, token("geheim"));
    ASSERT_FALSE(failed) << c.error;
    EXPECT_EQ(failed.error().text(), c.error);
  }
  EXPECT_EQ(shop.count("/elsewhere"), 0u);

  // Nothing is expected to listen on port 1, so connecting fails. Only the start of the sentence
  // is compared, as the rest depends on the cause.
  const std::string closed = "http://127.0.0.1:1";
  auto unreachable = store_get(closed, kInventory, client, true, token("t"));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().text().starts_with("Server niet bereikbaar: "))
      << unreachable.error();
}

TEST(LoadInventory, AppliesTheReply) {
  FakeShop shop;
  auto client = shop_test_client();
  shop.set(kInventory, {200, R"({"items":[{"id":"halo","owned":true}],"balance":10,
                                 "categories":["hoofd"]})"});
  auto got = load_inventory(builtin_cosmetics(), shop.base_url(), client, token("t"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->balance, 10);
  EXPECT_EQ(got->items.size(), 40u);
  EXPECT_TRUE(by_id(got->items, "halo").owned);
  // The refusal of store_get comes through unchanged, without a catalogue in its place.
  EXPECT_EQ(load_inventory(builtin_cosmetics(), shop.base_url(), client, token(std::nullopt))
                .error()
                .text(),
            "Koppel eerst je account.");
}

// The steps share one clock, cache and data folder, so each depends on those before it. Fetches
// are due at 0, 60,000, 120,000 and 180,000 ms; the last one goes to a closed port, which is why
// the shop's count ends at 3.
TEST(LoadCatalogue, CreatorsCachedForAMinuteAndKeptOnDisk) {
  testkit::TempEnv env;
  FakeShop shop;
  auto client = shop_test_client();
  testkit::FakeClock clock;
  CreatorCache cache;
  const auto data = env.root() / "data";
  const auto file = creators_cache_path(data);

  shop.set(kCreators, {200, R"({"items":[{"id":"cape_maker_a","asset":"/a.png"},
                                          {"id":"cape_goud","asset":"/b.png"},
                                          {"id":"cape_maker_a","name":"twee","asset":"/c.png"}]})"});
  auto first = load_catalogue(shop.base_url(), client, data, clock, cache);
  // A repeated id comes once, its first occurrence.
  ASSERT_EQ(first.size(), 315u);
  // The built-in catalogue fills indexes 0 to 313 and creators' items follow. Their relative asset
  // is made absolute with the base address, while a creator's item with a built-in id, such as
  // cape_goud, does not replace the built-in one.
  EXPECT_EQ(first[314].id, "cape_maker_a");
  EXPECT_EQ(first[314].texture, shop.base_url() + "/a.png");
  EXPECT_EQ(by_id(first, "cape_goud").texture, "/cosmetics/cape_goud.png");
  EXPECT_EQ(shop.authorization(kCreators), std::vector<std::string>{""});
  auto on_disk = base::read_file(file, base::kEditableFileLimit);
  ASSERT_TRUE(on_disk);
  auto cached = parse_cosmetics_json(*on_disk);
  ASSERT_TRUE(cached);
  // The file has already lost cape_goud but still holds both cape_maker_a entries, so repeats are
  // removed when the lists are joined, not before writing.
  EXPECT_EQ(ids(*cached), (std::vector<std::string>{"cape_maker_a", "cape_maker_a"}));

  // Within the minute the cache answers; at 60 s the website is asked again.
  shop.set(kCreators, {200, R"({"items":[]})"});
  clock.advance_ms(59'999);
  EXPECT_EQ(load_catalogue(shop.base_url(), client, data, clock, cache).size(), 315u);
  EXPECT_EQ(shop.count(kCreators), 1u);
  clock.advance_ms(1);
  EXPECT_EQ(load_catalogue(shop.base_url(), client, data, clock, cache).size(), 314u);
  EXPECT_EQ(shop.count(kCreators), 2u);

  // A reply that is no CreatorList: the file of the last good fetch stands in
  // (here the empty list just written), and that result is cached too.
  ASSERT_TRUE(base::write_file_atomic(file, *write_cosmetics_json({first[314]})).has_value());
  // The items are well formed but stand in a bare array without the "items" object, so
  // cape_maker_z must not show up.
  shop.set(kCreators, {200, R"([{"id":"cape_maker_z","asset":"/z.png"}])"});
  clock.advance_ms(60'000);
  auto fallback = load_catalogue(shop.base_url(), client, data, clock, cache);
  ASSERT_EQ(fallback.size(), 315u);
  EXPECT_EQ(fallback[314].id, "cape_maker_a");
  EXPECT_EQ(shop.count(kCreators), 3u);
  EXPECT_EQ(load_catalogue(shop.base_url(), client, data, clock, cache).size(), 315u);
  EXPECT_EQ(shop.count(kCreators), 3u);

  // No website and no file: the catalogue alone, and no new fetch for a minute.
  std::filesystem::remove(file);
  clock.advance_ms(60'000);
  EXPECT_EQ(load_catalogue("http://127.0.0.1:1", client, data, clock, cache).size(), 314u);
  // The shop is reachable again, but the failed result is still fresh and answers even for another
  // base address. The size would be 314 either way; the unchanged count is the proof.
  EXPECT_EQ(load_catalogue(shop.base_url(), client, data, clock, cache).size(), 314u);
  EXPECT_EQ(shop.count(kCreators), 3u);
}

}  // namespace
}  // namespace cosmetics
