/*
 * Runs the shop calls in local and in website mode against a fake website, a fake clock and
 * temporary folders. The fixture builds a new shop context for each call from its own members, so
 * a test changes the mode, the player or the token simply by setting a member between two calls.
 * Afterwards the tests look at three things: the answered result, the requests the fake website
 * saw, and the outfit and wheel files on disk. Counting requests also proves what was not sent.
 */
#include "launcher/src/store/shop.h"

#include <gtest/gtest.h>

#include "launcher/src/cosmetics/catalogue.h"
#include "launcher/src/cosmetics/fake_shop_test_support.h"
#include "launcher/src/cosmetics/outfit_file.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/fake_clock.h"
#include "testing/fake_service.h"
#include "testing/recording_opener.h"
#include "testing/temp_env.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testkit::FakeReply;
using testkit::read_text;
using testkit::write_text;

// A non-empty id stands for a signed-in player; the sync test empties its copy to get the
// signed-out case.
const std::string kPlayer = "00000000-0000-4000-8000-000000000001";
// Written out and not taken from cosmetics::kInventoryPath, so a change of that path makes the
// website tests fail.
const std::string kInventory = "/api/launcher/cosmetics";

// Keeps the order of the list, so a comparison with a fixed vector has to sort first where that
// order is not the point.
std::vector<std::string> ids(const Items& list, bool (*keep)(const cosmetics::Cosmetic&)) {
  std::vector<std::string> out;
  for (const auto& c : list) {
    if (keep(c)) out.push_back(c.id);
  }
  return out;
}
bool equipped(const cosmetics::Cosmetic& c) { return c.equipped; }

// The id must be in the list, since the iterator found is dereferenced without a test. The
// reference is good only as long as `list` lives.
const cosmetics::Cosmetic& by_id(const Items& list, std::string_view id) {
  return *std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
}

// The first catalogue item that `pick` accepts.
std::string catalogue_item(bool (*pick)(const cosmetics::Cosmetic&)) {
  for (const auto& c : cosmetics::builtin_cosmetics()) {
    if (pick(c)) return c.id;
  }
  // The tests do not check for this empty id, so the built-in catalogue must keep at least one
  // item for each predicate below.
  return "";
}
// The price above 0 matters: the wallet has to drop by it, and a balance of 0 has to be too little
// for it.
bool priced_cape(const cosmetics::Cosmetic& c) { return c.category == "Capes" && c.price > 0; }
bool priced_emote(const cosmetics::Cosmetic& c) { return c.category == "Emotes" && c.price > 0; }
// A price of 0 outside the emotes is what the local store answers with kNotForSaleText.
bool not_for_sale(const cosmetics::Cosmetic& c) { return c.category != "Emotes" && c.price == 0; }

// Lets request bodies be compared as values, so spacing does not count. The text must be valid
// JSON, as the result is dereferenced unchecked.
Value parse_json(std::string_view text) { return *base::json::parse(text); }

// Members are initialised in the order they are declared, and later ones use earlier ones: the
// paths need `env`, and `local` needs both `data` and `clock`. Keep that order when adding or
// moving a member.
class Shop : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  // The website tests expect this time as both stamps in the outfit file.
  testkit::FakeClock clock{5'000'000};
  fs::path data = env.root() / "data";
  // A member only so that the folder is made during initialisation, before `local` is given a path
  // inside it.
  bool data_made = fs::create_directories(data);  // the program makes it at start
  fs::path game = env.root() / "game";
  testkit::FakeService site;
  http::Client client = cosmetics::test_support::shop_test_client();
  std::optional<std::string> token = "geheim-token";
  bool website = false;
  std::unique_ptr<StubStore> local =
      std::make_unique<StubStore>(data / "cosmetics-stub.json", clock);
  cosmetics::CreatorCache creators;
  std::string uuid = kPlayer;

  paths::GameDir checked() const { return gamedir::test_support::checked_game_dir(game); }

  // The mode and the token are lambdas over `this`, read when the shop asks for them, while the
  // player id and the address are copied when the context is built. `client` and `creators` are
  // held by reference, so a context must not outlive the fixture. Tests call this anew for each
  // request, which also picks up a store that seed() replaced.
  ShopContext shop() {
    return ShopContext{OutfitContext{gamedir::open_game_dir(game), data, *local,
                                     [this] { return website; }, clock},
                       uuid,
                       site.base_url(),
                       client,
                       [this] { return token; },
                       creators};
  }
  // The file is written first and the store constructed after it, so the new store starts from
  // this content. The old store is destroyed, so no context made earlier may be used again.
  void seed(const std::string& stub) {
    write_text(data / "cosmetics-stub.json", stub);
    local = std::make_unique<StubStore>(data / "cosmetics-stub.json", clock);
  }
  // A reply set for a path serves each later request to it until another one is set.
  void inventory(const std::string& body) { site.reply(kInventory, {200, body}); }
  // Leaves out other methods, so counts and indexes in the tests stand for posts alone, in the
  // order they came.
  std::vector<testkit::SeenRequest> posts(const std::string& path) {
    std::vector<testkit::SeenRequest> out;
    for (auto& r : site.seen(path)) {
      if (r.method == "POST") out.push_back(r);
    }
    return out;
  }
};

TEST_F(Shop, LocalListWalletAndBuy) {
  auto list = load_cosmetics(shop());
  ASSERT_TRUE(list);
  for (const auto& c : *list) EXPECT_TRUE(c.category == "Capes" || c.category == "Emotes") << c.id;
  // There is no stub file yet: a new store starts with this one emote worn and 2000 coins.
  EXPECT_EQ(ids(*list, equipped), std::vector<std::string>{"emote_zwaaien"});
  EXPECT_EQ(cosmetics_wallet(shop()), 2000u);

  const std::string cape = catalogue_item(priced_cape);
  auto bought = cosmetics_buy(shop(), cape);
  ASSERT_TRUE(bought) << bought.error();
  EXPECT_TRUE(by_id(*bought, cape).owned);
  // The buy answers every catalogue item, wearables included.
  EXPECT_EQ(bought->size(), cosmetics::builtin_cosmetics().size());
  EXPECT_EQ(*cosmetics_wallet(shop()), 2000u - by_id(*bought, cape).price);

  EXPECT_EQ(cosmetics_buy(shop(), catalogue_item(not_for_sale)).error().text(), kNotForSaleText);
  // A balance of 0 puts the cape out of reach, and the empty `owned` makes it an item still to be
  // bought, although it was bought above.
  seed(R"({"balance":0,"owned":[],"equipped":[]})");
  EXPECT_EQ(cosmetics_buy(shop(), cape).error().text(), kNotEnoughCoinsText);
  EXPECT_EQ(site.total(), 0u);  // local mode never asks the website
}

TEST_F(Shop, LocalEquipWritesTheOutfitAndSyncFollowsTheStamps) {
  const std::string cape = catalogue_item(priced_cape);
  seed(R"({"balance":0,"owned":[")" + cape + R"("],"equipped":[],"updatedAt":100})");
  auto worn = cosmetics_equip(shop(), cape);
  ASSERT_TRUE(worn) << worn.error();
  EXPECT_TRUE(by_id(*worn, cape).equipped);
  auto outfit = cosmetics::read_cosmetics_file_outfit(checked());
  ASSERT_TRUE(outfit);
  // The answer alone would not show that the game gets the change, so the file is read back too.
  EXPECT_NE(std::ranges::find(outfit->equipped, cape), outfit->equipped.end());
  EXPECT_EQ(cosmetics::read_cosmetics_file_stamps(checked())->synced_at, 0u);

  // No file and a player: the sync writes the store's stamp.
  fs::remove(cosmetics::outfit_file_path(checked()).path());
  ASSERT_TRUE(cosmetics_sync(shop()));
  // Compared with the store's own stamp, so the sync must copy that stamp and not take a new time.
  EXPECT_EQ(cosmetics::read_cosmetics_file_stamps(checked()),
            (cosmetics::OutfitStamps{local->updated_at(), 0}));

  // The game changed the outfit later: the store takes it over.
  write_text(
      cosmetics::outfit_file_path(checked()).path(),
      R"({"updatedAt":9000000,"syncedAt":0,"cape":null,"wearables":[],"emotes":["zwaaien"],"wheel":["zwaaien"]})");
  // The file's 9000000 lies beyond the fake clock's 5000000, so the game's side is the later one.
  // Its outfit has no cape, so the cape comes off, and the store takes over the file's stamp.
  auto synced = cosmetics_sync(shop());
  ASSERT_TRUE(synced);
  EXPECT_FALSE(by_id(*synced, cape).equipped);
  EXPECT_EQ(local->updated_at(), 9000000u);

  // Nobody signed in: nothing is written.
  fs::remove(cosmetics::outfit_file_path(checked()).path());
  uuid = "";
  // One past the stamp taken over from the game, so the store has a newer outfit; it is the empty
  // player id that keeps the file from being written.
  local->set_updated_at(9000001);
  ASSERT_TRUE(cosmetics_sync(shop()));
  EXPECT_FALSE(fs::exists(cosmetics::outfit_file_path(checked()).path()));
}

TEST_F(Shop, LocalSyncReportsAFailedWrite) {
  // A plain file takes the name the game folder needs for a folder, so the outfit cannot be
  // written and the sync has to pass that error on.
  write_text(game / "config", "een bestand waar een map hoort");
  auto synced = cosmetics_sync(shop());
  ASSERT_FALSE(synced);
  EXPECT_FALSE(synced.error().text().empty());
}

TEST_F(Shop, WebsiteListWalletAndBuy) {
  website = true;
  const std::string cape = catalogue_item(priced_cape);
  // The item is named by its id alone; its category and price come from the catalogue the
  // inventory is merged into.
  inventory(R"({"items":[{"id":")" + cape + R"(","owned":true,"equipped":true}],"balance":40})");
  auto list = load_cosmetics(shop());
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(by_id(*list, cape).equipped);
  EXPECT_EQ(site.seen(kInventory).back().header("Authorization"), "Bearer geheim-token");

  // The balance as the page's 32-bit field can hold it.
  for (auto [balance, shown] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"40", 40}, {"-5", 0}, {"4294967295", 4294967295u}, {"5000000000", 4294967295u}}) {
    // 4294967295 is the largest 32-bit value. A bare cast would turn -5 into 4294967291 and
    // 5000000000 into 705032704, so both ends are tried.
    inventory(R"({"items":[],"balance":)" + balance + "}");
    EXPECT_EQ(cosmetics_wallet(shop()), shown) << balance;
  }

  site.reply(std::string(kBuyPath),
             {200, R"({"items":[{"id":")" + cape + R"(","owned":true}],"balance":1})"});
  auto bought = cosmetics_buy(shop(), cape);
  ASSERT_TRUE(bought) << bought.error();
  EXPECT_TRUE(by_id(*bought, cape).owned);
  auto sent = posts(std::string(kBuyPath));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(parse_json(sent[0].body), parse_json(R"({"id":")" + cape + R"("})"));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer geheim-token");

  site.reply(std::string(kBuyPath), {402, R"({"error":"Niet genoeg TavenCoins"})"});
  // For an error status the website's own `error` text is the message, without a prefix. A 200
  // reply that is no inventory gets the prefix instead, as the next buy shows.
  EXPECT_EQ(cosmetics_buy(shop(), cape).error().text(), "Niet genoeg TavenCoins");
  site.reply(std::string(kBuyPath), {200, R"([1,2])"});
  EXPECT_TRUE(cosmetics_buy(shop(), cape).error().text().starts_with("Onverwacht antwoord: "));

  // The token went between the mode and the request: nothing is sent.
  token.reset();
  EXPECT_EQ(cosmetics_buy(shop(), cape).error().text(), cosmetics::kLinkFirstText);
  // The three posts are the accepted buy, the 402 and the `[1,2]` reply; the buy without a token
  // adds none.
  EXPECT_EQ(posts(std::string(kBuyPath)).size(), 3u);
}

TEST_F(Shop, WebsiteEquipTogglesAndWritesTheOutfit) {
  website = true;
  const std::string cape = catalogue_item(priced_cape);
  const std::string other = catalogue_item(priced_emote);
  // The cape is worn according to this GET, so the first equip has to send false.
  inventory(R"({"items":[{"id":")" + cape + R"(","owned":true,"equipped":true}],"balance":0})");
  site.reply(
      std::string(kEquipPath),
      {200, R"({"items":[{"id":")" + cape + R"(","owned":true,"equipped":false}],"balance":0})"});
  auto off = cosmetics_equip(shop(), cape);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(by_id(*off, cape).equipped);
  // `other` is missing from the inventory, which counts as not worn, so this posts equipped true.
  // The reply is still the one about the cape, so only the request is checked.
  ASSERT_TRUE(cosmetics_equip(shop(), other));
  auto sent = posts(std::string(kEquipPath));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(parse_json(sent[0].body), parse_json(R"({"id":")" + cape + R"(","equipped":false})"));
  EXPECT_EQ(parse_json(sent[1].body), parse_json(R"({"id":")" + other + R"(","equipped":true})"));
  // In website mode the file gets the clock's time in both stamps, where the local equip leaves
  // syncedAt at 0.
  EXPECT_EQ(cosmetics::read_cosmetics_file_stamps(checked()),
            (cosmetics::OutfitStamps{5'000'000, 5'000'000}));

  // A GET reply that is JSON but no inventory: the reader's message alone.
  inventory(R"([1])");
  auto bad = cosmetics_equip(shop(), cape);
  ASSERT_FALSE(bad);
  // The equip reads this inventory itself and hands on the reader's text bare, while a buy reply
  // of the wrong shape gets the "Onverwacht antwoord" prefix.
  EXPECT_FALSE(bad.error().text().starts_with("Onverwacht"));
}

TEST_F(Shop, WebsiteSyncLeavesGameChangesAlone) {
  website = true;
  inventory(R"({"items":[],"balance":0})");
  // An updatedAt of 10 above a syncedAt of 5 marks a change made in the game since the last sync,
  // which the website's outfit must not overwrite.
  const std::string game_side = R"({"updatedAt":10,"syncedAt":5,"cape":null})";
  write_text(cosmetics::outfit_file_path(checked()).path(), game_side);
  ASSERT_TRUE(cosmetics_sync(shop()));
  // Compared as text, so even a rewrite with the same meaning would fail.
  EXPECT_EQ(read_text(cosmetics::outfit_file_path(checked()).path()), game_side);
  // Without the file there is no game change to keep, so the next sync does write the website's
  // outfit.
  fs::remove(cosmetics::outfit_file_path(checked()).path());
  ASSERT_TRUE(cosmetics_sync(shop()));
  EXPECT_EQ(cosmetics::read_cosmetics_file_stamps(checked()),
            (cosmetics::OutfitStamps{5'000'000, 5'000'000}));
}

TEST_F(Shop, LocalWheelFollowsTheStore) {
  auto wheel = wheel_set(shop(), {"emote_gebaar_ja", "emote_gebaar_ja", "emote_zwaaien"});
  ASSERT_TRUE(wheel) << wheel.error();
  // The repeat is blanked; the store wears exactly the wheel's emotes.
  EXPECT_EQ(*wheel,
            (cosmetics::EmoteWheel{"emote_gebaar_ja", "", "emote_zwaaien", "", "", "", "", ""}));
  // Asked with an empty player id, the store still answers the emotes set under kPlayer. The ids
  // are sorted so that the check does not rest on the list's order.
  std::vector<std::string> worn = ids(local->list(""), equipped);
  std::ranges::sort(worn);
  EXPECT_EQ(worn, (std::vector<std::string>{"emote_gebaar_ja", "emote_zwaaien"}));
  EXPECT_TRUE(fs::exists(cosmetics::outfit_file_path(checked()).path()));
  // Reading the wheel back must give what setting it answered, from the saved file and the worn
  // emotes.
  EXPECT_EQ(wheel_get(shop()), wheel);

  // An emote not owned: the store refuses, the wheel file keeps the new slots.
  const std::string priced = catalogue_item(priced_emote);
  EXPECT_EQ(wheel_set(shop(), {priced}).error().text(), kEmoteNotOwnedText);
  EXPECT_EQ(read_text(data / "emote-wheel.json"), R"([")" + priced + R"(","","","","","","",""])");
  // Shown, the refused emote's slot is taken by the emotes still worn.
  const auto shown = *wheel_get(shop());
  // The file still names the refused emote, but the answer is fitted to what is worn, so it may
  // not appear there.
  EXPECT_EQ(std::ranges::count(shown, priced), 0);
  EXPECT_EQ(std::ranges::count(shown, "emote_gebaar_ja"), 1);
}

TEST_F(Shop, WebsiteWheelFallsBackToEquipsOnA404) {
  website = true;
  const std::string emote = catalogue_item(priced_emote);
  const std::string cape = catalogue_item(priced_cape);
  site.reply(std::string(kWheelPath), {404, R"({"error":"Not Found"})"});
  // Three worn items, one for each way through the fallback: `emote_zwaaien` is not in the wheel
  // and must come off, the cape is no emote and is skipped, and `emote` stays and is posted again.
  inventory(R"({"items":[{"id":"emote_zwaaien","owned":true,"equipped":true},
                         {"id":")" +
            cape + R"(","owned":true,"equipped":true},
                         {"id":")" +
            emote + R"(","owned":true,"equipped":true}],"balance":0})");
  site.reply(
      std::string(kEquipPath),
      {200, R"({"items":[{"id":")" + emote + R"(","owned":true,"equipped":true}],"balance":0})"});
  // Two more slots than the wheel has; the file and the answer are both expected to hold eight.
  std::vector<std::string> slots(10, "");
  slots[1] = emote;
  auto wheel = wheel_set(shop(), slots);
  ASSERT_TRUE(wheel) << wheel.error();
  EXPECT_EQ(*wheel, (cosmetics::EmoteWheel{"", emote, "", "", "", "", "", ""}));
  auto wheel_body = posts(std::string(kWheelPath));
  ASSERT_EQ(wheel_body.size(), 1u);
  // Blank slots are left out of the request, while the emote's place in slot 1 is kept in the file
  // and in the answer.
  EXPECT_EQ(parse_json(wheel_body[0].body), parse_json(R"({"emotes":[")" + emote + R"("]})"));
  auto equips = posts(std::string(kEquipPath));
  ASSERT_EQ(equips.size(), 2u);  // the cape is left alone
  // The order is part of the check: taking off is sent before putting on.
  EXPECT_EQ(parse_json(equips[0].body), parse_json(R"({"id":"emote_zwaaien","equipped":false})"));
  EXPECT_EQ(parse_json(equips[1].body), parse_json(R"({"id":")" + emote + R"(","equipped":true})"));
  EXPECT_EQ(read_text(data / "emote-wheel.json"), R"(["",")" + emote + R"(","","","","","",""])");
}

TEST_F(Shop, WebsiteWheelFetchesAgainAfterANullReply) {
  website = true;
  // The body is empty on purpose of the case: the status alone picks the fallback, and the body is
  // not read for it.
  site.reply(std::string(kWheelPath), {404, ""});
  inventory(R"({"items":[{"id":"emote_gebaar_ja","owned":true,"equipped":true}],"balance":0})");
  // `null` is valid JSON, so the post succeeds, but there is no inventory in it to merge.
  site.reply(std::string(kEquipPath), {200, "null"});
  auto wheel = wheel_set(shop(), {"emote_gebaar_ja"});
  ASSERT_TRUE(wheel) << wheel.error();
  EXPECT_EQ((*wheel)[0], "emote_gebaar_ja");
  EXPECT_EQ(site.count(kInventory), 2u);  // the fallback's GET and the one after null
}

TEST_F(Shop, WebsiteWheelAnswersOtherErrorsUnchanged) {
  website = true;
  // A text holding 404 is no 404 status: no fallback.
  site.reply(std::string(kWheelPath), {500, R"({"error":"fout 404: not found"})"});
  EXPECT_EQ(wheel_set(shop(), {"emote_zwaaien"}).error().text(), "fout 404: not found");
  // The fallback begins with an inventory GET, so a count of 0 shows that it was never entered.
  EXPECT_EQ(site.count(kInventory), 0u);
  EXPECT_EQ(site.count(std::string(kEquipPath)), 0u);
  // The wheel is saved before the request, so the file holds the new slot although the website
  // refused.
  EXPECT_EQ(read_text(data / "emote-wheel.json"), R"(["emote_zwaaien","","","","","","",""])");

  // Accepted, but with an empty inventory: the request went through and the emote is still not
  // worn, so its slot is blank in the answer.
  site.reply(std::string(kWheelPath), {200, R"({"items":[],"balance":0})"});
  auto wheel = wheel_set(shop(), {"emote_zwaaien"});
  ASSERT_TRUE(wheel);
  EXPECT_EQ((*wheel)[0], "");  // not equipped on the website
}

TEST_F(Shop, PacksAreFetchedWithoutTheToken) {
  token.reset();
  // The keys are out of order at both levels, so sorting only the outer object would not be
  // enough.
  site.reply(std::string(kPacksPath), {200, R"({"z":1,"a":[{"y":2,"b":3}]})"});
  auto packs = shop_packs(site.base_url(), client);
  ASSERT_TRUE(packs) << packs.error();
  // Compared as text because the key order is what is checked here.
  EXPECT_EQ(base::json::write(*packs), R"({"a":[{"b":3,"y":2}],"z":1})");
  EXPECT_EQ(site.seen(std::string(kPacksPath))[0].header("Authorization"), "");
  EXPECT_EQ(shop_packs("", client).error().text(),
            "Koppelen staat uit: linkApiUrl is niet ingesteld.");
}

TEST_F(Shop, CheckoutShowsOnlySafeAddresses) {
  // One checkout reply and its outcome; `ok` tells whether `answer` is an address or an error
  // text.
  struct Case {
    std::string reply;
    std::string answer;  // the address shown, or the error text
    bool ok;
  };
  // The rows go from accepted addresses to insecure, unreadable and missing ones. A `javascript:`
  // text does parse and so ends as insecure, not as unreadable. The row with an `@` has the
  // loopback number in its user part and a remote host behind it, so a check on how the text
  // begins would accept it.
  const std::vector<Case> cases = {
      {R"({"checkoutUrl":"https://pay.example.com/c/1?x=2","other":1})",
       "https://pay.example.com/c/1?x=2", true},
      // Shown and answered as received, not in the parser's form.
      {R"({"checkoutUrl":"HTTPS://Pay.Example.org:443/a?b=C D"})",
       "HTTPS://Pay.Example.org:443/a?b=C D", true},
      {R"({"checkoutUrl":"http://localhost:8080/pay"})", "http://localhost:8080/pay", true},
      {R"({"checkoutUrl":"http://127.1/pay"})", "http://127.1/pay", true},
      {R"({"checkoutUrl":"http://[::1]:9/p"})", "http://[::1]:9/p", true},
      {R"({"checkoutUrl":"http://pay.example.com/"})", std::string(kInsecureCheckoutText), false},
      {R"({"checkoutUrl":"http://127.0.0.1:1@evil.example/"})", std::string(kInsecureCheckoutText),
       false},
      {R"({"checkoutUrl":"ftp://pay.example.com/"})", std::string(kInsecureCheckoutText), false},
      {R"({"checkoutUrl":"javascript:void"})", std::string(kInsecureCheckoutText), false},
      {R"({"checkoutUrl":""})", std::string(kBadCheckoutText), false},
      {R"({"checkoutUrl":"/pay/1"})", std::string(kBadCheckoutText), false},
      {R"({"checkoutUrl":null})", std::string(kNoCheckoutText), false},
      {R"({"checkoutUrl":5})", std::string(kNoCheckoutText), false},
      {R"({})", std::string(kNoCheckoutText), false},
      {R"(["https://pay.example.com/"])", std::string(kNoCheckoutText), false},
  };
  for (const auto& c : cases) {
    // One opener for each case, so opened() holds this case's address alone. It is not handed to
    // shop_checkout: while it exists it stands in for the platform's opener.
    testkit::RecordingOpener opener;
    site.reply(std::string(kCheckoutPath), {200, c.reply});
    auto shown = shop_checkout(site.base_url(), client, "pack-1", [this] { return token; });
    if (c.ok) {
      ASSERT_TRUE(shown) << c.reply << ": " << shown.error();
      EXPECT_EQ(*shown, c.answer);
      EXPECT_EQ(opener.opened(), std::vector<std::string>{c.answer});
    } else {
      ASSERT_FALSE(shown) << c.reply;
      EXPECT_EQ(shown.error().text(), c.answer) << c.reply;
      // The error text alone is not enough: a refused address must also never have been opened.
      EXPECT_TRUE(opener.opened().empty()) << c.reply;
    }
  }
  // The first case's post stands for all of them, since the pack and the token are the same in
  // each.
  auto sent = posts(std::string(kCheckoutPath));
  EXPECT_EQ(parse_json(sent[0].body), parse_json(R"({"pack":"pack-1"})"));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer geheim-token");

  testkit::RecordingOpener opener;
  // The address passes each check and only the browser fails. That is still an error, so the
  // caller learns that no page was shown.
  opener.fail = true;
  site.reply(std::string(kCheckoutPath), {200, R"({"checkoutUrl":"https://pay.example.com/"})"});
  EXPECT_EQ(shop_checkout(site.base_url(), client, "p", [this] { return token; }).error().text(),
            "geen browser");
  // The opener still fails, yet the answer is the text about linking: without a token the call
  // ends before it gets to the browser.
  token.reset();
  EXPECT_EQ(shop_checkout(site.base_url(), client, "p", [this] { return token; }).error().text(),
            cosmetics::kLinkFirstText);
}

TEST_F(Shop, StudioOpensTheWebsitesStudioPage) {
  testkit::RecordingOpener opener;
  // The link address ends in a slash, and the page's path must not be joined on with a second one.
  ASSERT_TRUE(studio_open("https://zelk.example/"));
  EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://zelk.example/studio"});
  // Blanks alone count as an address that is not set.
  EXPECT_EQ(studio_open(" ").error().text(), "Koppelen staat uit: linkApiUrl is niet ingesteld.");
  opener.fail = true;
  EXPECT_EQ(studio_open("https://zelk.example").error().text(), "geen browser");
}

}  // namespace
}  // namespace store
