/*
 * Runs the outfit file and the emote wheel against real files in a temporary folder. The wheel
 * tests come first because the outfit writer takes its emotes from the fitted wheel; the later
 * tests write the outfit file, or plant odd text in its place, and read it back through the public
 * readers. A fake clock makes the stamps exact.
 */
#include "launcher/src/cosmetics/outfit_file.h"

#include <gtest/gtest.h>

#include "base/files/files.h"
#include "launcher/src/cosmetics/emote_wheel.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace cosmetics {
namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

Cosmetic make(std::string id, std::string category, bool equipped, bool owned = false) {
  Cosmetic c;
  c.id = std::move(id);
  c.category = std::move(category);
  c.equipped = equipped;
  c.owned = owned;
  // Gives every category but capes and emotes a model, since the writer picks wearables by their
  // model and not by category.
  if (c.category != "Capes" && c.category != "Emotes") c.model = "/m.json";
  return c;
}

std::vector<std::string> slots(const EmoteWheel& wheel) { return {wheel.begin(), wheel.end()}; }

// Growing the vector to eight adds empty strings, the form of an empty slot, so a test spells out
// the leading slots only.
std::vector<std::string> padded(std::vector<std::string> head) {
  head.resize(kWheelSlots);
  return head;
}

// Member order matters: game and data are initialised from env.root(), so env has to be declared
// before them. The data folder is created in SetUp because saving a wheel does not create it.
class OutfitFiles : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  paths::GameDir game = gamedir::test_support::checked_game_dir(env.root() / "game");
  fs::path data = env.root() / "data";
  void SetUp() override { fs::create_directories(data); }
};

TEST_F(OutfitFiles, WheelSaveNormalises) {
  auto ten = save_emote_wheel(data, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  ASSERT_TRUE(ten);
  EXPECT_EQ(slots(*ten), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  auto three = save_emote_wheel(data, {"x", "y", "x"});
  ASSERT_TRUE(three);
  EXPECT_EQ(slots(*three), padded({"x", "y"}));
  // Empty slots are not taken for repeats of one another: "e" stays in the second slot and only
  // its later copy goes.
  auto twice = save_emote_wheel(data, {"", "e", "", "", "e"});
  ASSERT_TRUE(twice);
  EXPECT_EQ(slots(*twice), padded({"", "e"}));
  EXPECT_EQ(read_text(data / "emote-wheel.json"), R"(["","e","","","","","",""])");
  EXPECT_FALSE(save_emote_wheel(env.root() / "missing", {"a"}));
}

TEST_F(OutfitFiles, WheelLoadFitsTheEquippedEmotes) {
  std::vector<Cosmetic> nine;
  // No wheel is stored yet, so the slots fill in list order and the ninth emote is left off.
  for (int i = 1; i <= 9; ++i) nine.push_back(make("emote_" + std::to_string(i), "Emotes", true));
  EXPECT_EQ(slots(load_emote_wheel(data, nine)),
            (std::vector<std::string>{"emote_1", "emote_2", "emote_3", "emote_4", "emote_5",
                                      "emote_6", "emote_7", "emote_8"}));

  ASSERT_TRUE(save_emote_wheel(data, {"emote_a", "emote_b", "emote_c"}));
  // emote_a unequipped, emote_d newly equipped: d takes the first free slot.
  const std::vector<Cosmetic> items = {
      make("emote_d", "Emotes", true), make("emote_c", "Emotes", true),
      make("emote_b", "Emotes", true), make("emote_a", "Emotes", false),
      make("cape_x", "Capes", true)};
  // "emote_b" and "emote_c" keep their stored slots although the list names them in the opposite
  // order.
  EXPECT_EQ(slots(load_emote_wheel(data, items)), padded({"emote_d", "emote_b", "emote_c"}));

  // One element that is no string voids the whole stored wheel. Had just the 1 been skipped,
  // "emote_b" would have kept the first slot; instead all three follow list order.
  write_text(data / "emote-wheel.json", R"(["emote_b",1])");
  EXPECT_EQ(slots(load_emote_wheel(data, items)), padded({"emote_d", "emote_c", "emote_b"}));
}

TEST_F(OutfitFiles, WriteAndReadBack) {
  ASSERT_TRUE(save_emote_wheel(data, {"emote_emote_dubbel", "emote_vol"}));
  // Each item covers one rule: "cape_b" is equipped but second, so it shows up under "owned"
  // alone; "snor" is owned but not worn; "emote_vol" is worn but not owned.
  std::vector<Cosmetic> items = {make("cape_a", "Capes", true, true),
                                 make("cape_b", "Capes", true, true),
                                 make("halo", "Hoofd", true),
                                 make("snor", "Gezicht", false, true),
                                 make("emote_emote_dubbel", "Emotes", true, true),
                                 make("emote_vol", "Emotes", true)};
  // Two emotes are on the stored wheel, which leaves six free slots for these seven: x0 to x5 get
  // in, and x6 is missing from both "emotes" and "wheel".
  for (int i = 0; i < 7; ++i) items.push_back(make("emote_x" + std::to_string(i), "Emotes", true));
  // The two stamps differ so that swapping them would show.
  ASSERT_TRUE(write_cosmetics_file(game, data, "Uuid-1", items, 7, 3));
  EXPECT_EQ(read_text(outfit_file_path(game).path()),
            "{\n"
            "  \"cape\": \"cape_a\",\n"
            "  \"emotes\": [\n    \"dubbel\",\n    \"vol\",\n    \"x0\",\n    \"x1\",\n"
            "    \"x2\",\n    \"x3\",\n    \"x4\",\n    \"x5\"\n  ],\n"
            "  \"owned\": [\n    \"cape_a\",\n    \"cape_b\",\n    \"snor\",\n"
            "    \"emote_emote_dubbel\"\n  ],\n"
            "  \"player\": \"Uuid-1\",\n"
            "  \"syncedAt\": 3,\n"
            "  \"updatedAt\": 7,\n"
            "  \"wearables\": [\n    \"halo\"\n  ],\n"
            "  \"wheel\": [\n    \"dubbel\",\n    \"vol\",\n    \"x0\",\n    \"x1\",\n"
            "    \"x2\",\n    \"x3\",\n    \"x4\",\n    \"x5\"\n  ]\n"
            "}");
  EXPECT_EQ(read_cosmetics_file_stamps(game), (OutfitStamps{7, 3}));
  auto outfit = read_cosmetics_file_outfit(game);
  ASSERT_TRUE(outfit);
  // The doubled prefix does not survive the round trip: "emote_emote_dubbel" was written as
  // "dubbel" and comes back as "emote_dubbel".
  EXPECT_EQ(outfit->equipped,
            (std::vector<std::string>{"cape_a", "halo", "emote_dubbel", "emote_vol", "emote_x0",
                                      "emote_x1", "emote_x2", "emote_x3", "emote_x4", "emote_x5"}));
  EXPECT_EQ(outfit->wheel.size(), 8u);
  EXPECT_EQ(outfit->wheel[0], "emote_dubbel");

  // Nothing equipped: "cape" null, empty lists, eight empty wheel slots.
  ASSERT_TRUE(write_cosmetics_file(game, data, "p", {make("halo", "Hoofd", false)}, 0, 0));
  auto empty = read_cosmetics_file_outfit(game);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->equipped.empty());
  EXPECT_EQ(empty->wheel, std::vector<std::string>(8, ""));
}

TEST_F(OutfitFiles, ReadersOnOddFiles) {
  const auto path = outfit_file_path(game).path();
  // No outfit file has been written at this point, so both readers answer none.
  EXPECT_FALSE(read_cosmetics_file_stamps(game));
  EXPECT_FALSE(read_cosmetics_file_outfit(game));
  struct Case {
    std::string text;
    std::optional<OutfitStamps> stamps;
  };
  // Text that is not JSON gives no stamps, whereas null is valid JSON and gives zeros.
  // 18446744073709551615 is the largest 64-bit unsigned value and has to come back exactly, which
  // a detour through a double would not allow.
  const std::vector<Case> cases = {
      {"nicht json", std::nullopt},
      {"null", OutfitStamps{0, 0}},
      {R"({"updatedAt":-1,"syncedAt":1.5})", OutfitStamps{0, 0}},
      {R"({"updatedAt":"5","syncedAt":18446744073709551615})",
       OutfitStamps{0, 18446744073709551615ull}},
      {R"({"updatedAt":5})", OutfitStamps{5, 0}},
  };
  for (const auto& c : cases) {
    write_text(path, c.text);
    EXPECT_EQ(read_cosmetics_file_stamps(game), c.stamps) << c.text;
  }
  write_text(path, "null");
  auto outfit = read_cosmetics_file_outfit(game);
  ASSERT_TRUE(outfit);
  EXPECT_TRUE(outfit->equipped.empty() && outfit->wheel.empty());
  // An empty cape is still a string and becomes an entry, the number among the wearables is
  // skipped, and "emotes" adds nothing because it is no array. The blank wheel slot stays in front
  // of "zwaaien".
  write_text(path, R"({"cape":"","wearables":["a",1,"b"],"emotes":"x","wheel":["","zwaaien"]})");
  outfit = read_cosmetics_file_outfit(game);
  ASSERT_TRUE(outfit);
  EXPECT_EQ(outfit->equipped, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(outfit->wheel, (std::vector<std::string>{"", "emote_zwaaien"}));
}

TEST_F(OutfitFiles, WriteIfCleanLooksAtTheStamps) {
  testkit::FakeClock clock(1'700'000'000'123);
  const auto path = outfit_file_path(game).path();
  struct Case {
    std::string file;  // empty: no file
    bool written;
  };
  // Covers both sides of the strict comparison, each stamp on its own, no file at all and text
  // that does not parse.
  const std::vector<Case> cases = {
      {"", true},
      {R"({"updatedAt":5,"syncedAt":3})", false},
      {R"({"updatedAt":5,"syncedAt":5})", true},
      {R"({"updatedAt":5})", false},
      {R"({"syncedAt":5})", true},
      {"kapot", true},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, since its stamps would otherwise decide the case without
    // a file.
    fs::remove(path);
    if (!c.file.empty()) write_text(path, c.file);
    auto got = write_cosmetics_file_if_clean(game, data, "p", {}, clock);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.written) << c.file;
    if (c.written) {
      EXPECT_EQ(read_cosmetics_file_stamps(game),
                (OutfitStamps{1'700'000'000'123, 1'700'000'000'123}));
    } else {
      // A refused write has to leave the text exactly as it was, not merely keep its stamps.
      EXPECT_EQ(read_text(path), c.file);
    }
  }
  // Five milliseconds before 1970 is stamped as 0 on both sides, not as a wrapped unsigned number.
  testkit::FakeClock before_1970(-5);
  fs::remove(path);
  ASSERT_TRUE(write_cosmetics_file_if_clean(game, data, "p", {}, before_1970));
  EXPECT_EQ(read_cosmetics_file_stamps(game), (OutfitStamps{0, 0}));
  // A write failure is answered.
  fs::remove_all(env.root() / "game/config");
  // A plain file now has the name of the config folder, so the folder cannot be made. The stamps
  // cannot be read either, so the write is tried and its error comes back.
  write_text(env.root() / "game/config", "a file where the folder goes");
  EXPECT_FALSE(write_cosmetics_file_if_clean(game, data, "p", {}, clock));
}

}  // namespace
}  // namespace cosmetics
