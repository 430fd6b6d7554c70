/*
 * Puts the file-backed local store through its public calls: loading a saved state, buying,
 * equipping, filling the emote wheel, taking over the game's outfit, stamping changes and serving
 * several threads. The tests feed it JSON through one file in a temporary folder, then compare its
 * answers with the file it wrote back. Time comes from a fake clock at 1,000 ms, so a stamp of
 * 1,000 marks a change made now, while 0 marks a state that was loaded or started without a
 * believed stamp.
 */
#include "launcher/src/store/cosmetics_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "launcher/src/cosmetics/catalogue.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testkit::FakeClock;
using testkit::read_text;
using testkit::write_text;

// The member pointer picks the flag, so one helper serves both owned and equipped. Sorting frees
// the expected lists from the catalogue's order.
std::vector<std::string> marked(const Items& items, bool Cosmetic::*flag) {
  std::vector<std::string> out;
  for (const auto& c : items) {
    if (c.*flag) out.push_back(c.id);
  }
  std::sort(out.begin(), out.end());
  return out;
}
std::vector<std::string> equipped(const Items& items) { return marked(items, &Cosmetic::equipped); }

// Members are built in the order they are declared: `file` needs `env` to exist already.
class LocalStore : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path file = env.root() / "cosmetics-stub.json";
  FakeClock clock{1'000};

  // Each call overwrites the same path, so the file, and with it saved(), speaks for the store
  // made or changed last. The store is built straight into the caller's variable and need not be
  // movable.
  StubStore with(const std::string& text) {
    write_text(file, text);
    return StubStore(file, clock);
  }
  // Dereferences the parse result unchecked: call it only when the file exists and holds a valid
  // state.
  StubState saved() { return *parse_stub_state(read_text(file)); }
};

TEST_F(LocalStore, FreshStoreAndItsFirstSave) {
  StubStore s(file, clock);
  EXPECT_EQ(s.balance(""), 2000u);
  const auto items = s.list("");
  // Counts the whole listing, so adding or removing a catalogue item means changing this number
  // too.
  EXPECT_EQ(items.size(), 314u);
  EXPECT_EQ(equipped(items), std::vector<std::string>{"emote_zwaaien"});
  // The two gesture emotes are free: the listing marks them owned although the saved state below
  // names only emote_zwaaien.
  EXPECT_EQ(marked(items, &Cosmetic::owned),
            (std::vector<std::string>{"emote_gebaar_ja", "emote_gebaar_nee", "emote_zwaaien"}));
  EXPECT_EQ(s.updated_at(), 0u);
  // Asking for the balance and the list must not create the file; only a change writes it.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(
      write_stub_state(StubState{}),
      R"({"balance":2000,"owned":["emote_zwaaien"],"equipped":["emote_zwaaien"],"updatedAt":0})");
}

TEST_F(LocalStore, FileReaderTable) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> balance;  // none: the starting state
  };
  // Key order, spaces, unknown keys and repeated ids are accepted, and so is the array form:
  // balance, owned, equipped and an optional stamp. One bad part rejects the whole text: a
  // repeated or missing key, a negative or fractional number, a trailing comma, or 4294967296,
  // which is one more than 32 bits hold.
  const std::vector<Case> cases = {
      {R"({"balance":5,"owned":[],"equipped":[]})", 5},
      {R"( { "equipped":["a","a"], "x":{}, "owned":["b"], "balance":7, "updatedAt":9 } )", 7},
      {R"([6,["a"],[]])", 6},
      {R"([6,["a"],[],12])", 6},
      {R"({"balance":5,"balance":6,"owned":[],"equipped":[]})", std::nullopt},
      {R"({"balance":-1,"owned":[],"equipped":[]})", std::nullopt},
      {R"({"balance":1.0,"owned":[],"equipped":[]})", std::nullopt},
      {R"({"balance":4294967296,"owned":[],"equipped":[]})", std::nullopt},
      {R"({"balance":5,"owned":[],"equipped":[],})", std::nullopt},
      {R"({"balance":5,"equipped":[]})", std::nullopt},
      {R"({"balance":5,"owned":[1],"equipped":[]})", std::nullopt},
      {R"({"balance":5,"owned":[],"equipped":[],"updatedAt":-1})", std::nullopt},
      {R"({"balance":5,"owned":[],"equipped":[]} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    StubStore s = with(c.text);
    // No row uses 2000 as its own balance, so that answer can only come from the starting state.
    EXPECT_EQ(s.balance(""), c.balance.value_or(2000)) << c.text;
  }
  EXPECT_EQ(with(R"({"balance":5,"owned":[],"equipped":[]})").updated_at(), 0u);
  EXPECT_EQ(with(R"([6,["a"],[],12])").updated_at(), 12u);
  // A stamp more than a day ahead of the clock (1,000) is not believed.
  EXPECT_EQ(with(R"({"balance":1,"owned":[],"equipped":[],"updatedAt":18446744073709551615})")
                .updated_at(),
            0u);
  // The limit itself still counts: 1,000 + 86,400,000 ms is 86,401,000 and is kept, while one
  // millisecond more falls back to 0.
  EXPECT_EQ(with(R"({"balance":1,"owned":[],"equipped":[],"updatedAt":86401000})").updated_at(),
            86'401'000u);
  EXPECT_EQ(with(R"({"balance":1,"owned":[],"equipped":[],"updatedAt":86401001})").updated_at(),
            0u);
}

// Buying, equipping, the emote wheel and the outfit from the game, each with
// its refusals, on stores loaded from small files.
TEST_F(LocalStore, Operations) {
  StubStore s = with(R"({"balance":1300,"owned":["cape_goud","cape_neon","halo"],"equipped":[]})");
  std::vector<std::string> eight;
  for (const char* e :
       {"emote_shuffle", "emote_geld_tellen", "emote_geldregen", "emote_salueren", "emote_klappen",
        "emote_shuffle_rivierloop", "emote_shuffle_zijstap", "emote_shuffle_hakteen"}) {
    eight.push_back(e);
  }
  // Buying: refusals and an owned item change nothing and write nothing.
  EXPECT_EQ(s.buy("", "geen_item").error().text(), "Onbekend item");
  // Buying an owned item succeeds without charge, which the unchanged 1300 below confirms.
  ASSERT_TRUE(s.buy("", "cape_goud"));
  EXPECT_EQ(s.buy("", "cape_oprichter").error().text(), "Dit item is niet te koop");
  EXPECT_EQ(s.buy("", "emote_gebaar_ja").error().text(), "Dit item is niet te koop");
  EXPECT_EQ(s.buy("", "cape_sterrenhemel").error().text(), "Niet genoeg TavenCoins");  // 1500
  EXPECT_EQ(s.balance(""), 1300u);
  EXPECT_EQ(s.updated_at(), 0u);
  EXPECT_EQ(read_text(file),
            R"({"balance":1300,"owned":["cape_goud","cape_neon","halo"],"equipped":[]})");
  // A balance equal to the price is enough: 1500 - 1500 leaves 0.
  StubStore rich = with(R"({"balance":1500,"owned":[],"equipped":[]})");
  auto bought = rich.buy("", "cape_sterrenhemel");
  ASSERT_TRUE(bought);
  EXPECT_EQ(rich.balance(""), 0u);
  EXPECT_TRUE(std::find_if(bought->begin(), bought->end(), [](const auto& c) {
                return c.id == "cape_sterrenhemel" && c.owned && !c.equipped;
              }) != bought->end());
  EXPECT_EQ(rich.updated_at(), 1'000u);
  EXPECT_EQ(saved().owned, (std::unordered_set<std::string>{"cape_sterrenhemel"}));

  // Equipping: not owned, unknown, per slot, toggling, free emotes.
  StubStore e = with(
      R"({"balance":0,"owned":["cape_goud","cape_neon","halo","kattenoren","fantasie"],"equipped":[]})");
  // Ownership is checked before the catalogue. The unknown geen_item is therefore refused as not
  // owned, while fantasie, owned in the file but absent from the catalogue, gets the unknown-item
  // answer.
  EXPECT_EQ(e.equip("", "cape_plasma").error().text(), "Je hebt dit item nog niet");
  EXPECT_EQ(e.equip("", "geen_item").error().text(), "Je hebt dit item nog niet");
  EXPECT_EQ(e.equip("", "fantasie").error().text(), "Onbekend item");
  ASSERT_TRUE(e.equip("", "cape_goud"));
  ASSERT_TRUE(e.equip("", "halo"));
  // A second cape replaces the first; halo sits in another slot and stays until kattenoren takes
  // its place.
  EXPECT_EQ(equipped(*e.equip("", "cape_neon")), (std::vector<std::string>{"cape_neon", "halo"}));
  EXPECT_EQ(equipped(*e.equip("", "kattenoren")),
            (std::vector<std::string>{"cape_neon", "kattenoren"}));
  EXPECT_EQ(equipped(*e.equip("", "cape_neon")), std::vector<std::string>{"kattenoren"});
  ASSERT_TRUE(e.equip("", "emote_gebaar_ja"));

  // Eight emotes at most; one of the eight toggles off.
  StubStore w = with(R"({"balance":0,"owned":[)" + [&] {
    std::string list;
    for (const auto& id : eight) list += (list.empty() ? "\"" : ",\"") + id + "\"";
    return list;
  }() + R"(,"emote_selfie","cape_goud"],"equipped":["cape_goud"]})");
  // emote_selfie is owned but left out, so its refusal below can only come from the full wheel.
  auto set = w.set_emotes("", eight);
  ASSERT_TRUE(set);
  EXPECT_EQ(equipped(*set).size(), 9u);  // the eight and the cape
  EXPECT_EQ(w.equip("", "emote_selfie").error().text(), "Je emote-wiel is vol (max 8)");
  EXPECT_EQ(w.equip("", "emote_gebaar_ja").error().text(), "Je emote-wiel is vol (max 8)");
  // Toggling one off leaves seven, which makes room for emote_selfie as the eighth.
  ASSERT_TRUE(w.equip("", "emote_shuffle"));
  ASSERT_TRUE(w.equip("", "emote_selfie"));

  auto nine = eight;
  nine.push_back("geen_item");
  // The count is checked before the ids: nine entries with an unknown one among them still get the
  // full-wheel answer.
  EXPECT_EQ(w.set_emotes("", nine).error().text(), "Je emote-wiel is vol (max 8)");
  EXPECT_EQ(w.set_emotes("", {"cape_goud"}).error().text(), "cape_goud is geen emote");
  EXPECT_EQ(w.set_emotes("", {"emote_zwaaien", "geen_item"}).error().text(),
            "geen_item is geen emote");
  EXPECT_EQ(w.set_emotes("", {"emote_zwaaien", "emote_dj_set"}).error().text(),
            "Je hebt deze emote nog niet");
  // An empty list clears the emotes only; the cape stays on.
  EXPECT_EQ(equipped(*w.set_emotes("", {})), std::vector<std::string>{"cape_goud"});
  EXPECT_EQ(equipped(*w.set_emotes("", {"emote_gebaar_nee", "emote_gebaar_nee"})),
            (std::vector<std::string>{"cape_goud", "emote_gebaar_nee"}));

  // Taking over the game's outfit: only what the player may use, slots unchecked.
  StubStore g =
      with(R"({"balance":0,"owned":["cape_goud","cape_neon","iets"],"equipped":["halo"]})");
  EXPECT_EQ(equipped(g.set_equipped("", {"cape_goud", "cape_neon", "cape_plasma", "emote_gebaar_ja",
                                         "emote_selfie", "iets"})),
            (std::vector<std::string>{"cape_goud", "cape_neon", "emote_gebaar_ja"}));
  // iets is owned but not in the catalogue: it is kept in the file though the listing above cannot
  // show it.
  EXPECT_EQ(saved().equipped,
            (std::unordered_set<std::string>{"cape_goud", "cape_neon", "emote_gebaar_ja", "iets"}));
}

// A change gets the larger of the clock and the last stamp plus one, so stamps keep rising even
// when the clock stands still or lags.
TEST_F(LocalStore, StampsMoveOnAndSaturate) {
  StubStore s = with(R"({"balance":0,"owned":[],"equipped":[],"updatedAt":5000})");
  s.set_equipped("", {});
  EXPECT_EQ(s.updated_at(), 5001u);  // the clock (1000) is behind
  clock.set_unix_millis(9000);
  s.set_equipped("", {});
  EXPECT_EQ(s.updated_at(), 9000u);
  s.set_equipped("", {});
  EXPECT_EQ(s.updated_at(), 9001u);  // same millisecond
  // Setting a stamp directly may also move it back, and it is saved at once.
  s.set_updated_at(3);
  EXPECT_EQ(s.updated_at(), 3u);
  EXPECT_EQ(saved().updated_at, 3u);
  s.set_updated_at(UINT64_MAX);
  // At the largest value the stamp stays put; wrapping to 0 would make the newest change look the
  // oldest.
  s.set_equipped("", {});
  EXPECT_EQ(s.updated_at(), UINT64_MAX);
  // A time before 1970 must not turn into a huge unsigned number: the stamp is simply 0 + 1.
  FakeClock early(-10);
  StubStore past(env.root() / "other.json", early);
  past.set_equipped("", {});
  EXPECT_EQ(past.updated_at(), 1u);
}

// The data folder's store stamps its changes on the clock it was given and
// on no other: without one it is refused, never put on the system clock.
TEST_F(LocalStore, TheDataFoldersStoreStampsOnTheClockItIsGiven) {
  const auto given = std::make_shared<FakeClock>(7'000);
  auto store = open_local_store(env.root(), given);
  store->set_equipped("", {});
  EXPECT_EQ(store->updated_at(), 7'000u);
  EXPECT_THROW((void)open_local_store(env.root(), nullptr), std::invalid_argument);
}

TEST_F(LocalStore, AFailedWriteKeepsTheAnswer) {
  // The parent folder does not exist, so saving fails while the change still holds in memory.
  StubStore s(env.root() / "missing-folder" / "cosmetics-stub.json", clock);
  auto items = s.equip("", "emote_gebaar_ja");
  ASSERT_TRUE(items);
  EXPECT_EQ(equipped(*items), (std::vector<std::string>{"emote_gebaar_ja", "emote_zwaaien"}));
  EXPECT_EQ(s.updated_at(), 1'000u);
}

TEST_F(LocalStore, ConcurrentBuysLoseNothing) {
  StubStore s = with(R"({"balance":100000,"owned":[],"equipped":[]})");
  std::vector<std::string> capes;
  std::uint32_t total = 0;
  for (const auto& item : cosmetics::builtin_items()) {
    if (item.category == "Capes" && item.price > 0) {
      capes.push_back(item.id);
      total += item.price;
    }
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Whichever thread comes first pays for a cape; the other seven find it owned and succeed
      // for free, so each price is deducted once. The starting balance has to cover the total, or
      // a purchase would be refused.
      for (const auto& id : capes) ASSERT_TRUE(s.buy("", id));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.balance(""), 100000u - total);
  // The file must match the final state in memory: a save landing out of turn would leave an older
  // balance or stamp behind.
  const StubState on_disk = saved();
  EXPECT_EQ(on_disk.balance, 100000u - total);
  EXPECT_EQ(on_disk.owned.size(), capes.size());
  EXPECT_EQ(on_disk.updated_at, s.updated_at());
}

}  // namespace
}  // namespace store
