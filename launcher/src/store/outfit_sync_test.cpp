/*
 * Checks how the local store, the game's outfit file and the website's items are brought into step
 * before a launch, after a game and after a shop change. A test typically writes the outfit file
 * as the game would, runs one step, then compares the store, the file's two stamps, the saved
 * emote wheel or the launcher log. The store starts at stamp 100 and the clock at 50,000, so the
 * number found afterwards tells which side won: 100 for the store, the file's own number for the
 * game, the clock's for a fresh stamp.
 */
#include "launcher/src/store/outfit_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/cosmetics/emote_wheel.h"
#include "launcher/src/cosmetics/fake_shop_test_support.h"
#include "launcher/src/cosmetics/outfit_file.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using cosmetics::OutfitStamps;
using cosmetics::read_cosmetics_file_outfit;
using cosmetics::read_cosmetics_file_stamps;
using testkit::read_text;
using testkit::write_text;

const std::string kUuid = "00000000-0000-4000-8000-000000000001";

// The order of the members matters. `env` comes first because the paths below are worked out
// during construction, the seed file must be written before `local` loads it, and `context` comes
// last because it refers to `local` and `clock`.
class OutfitSync : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  testkit::FakeClock clock{50'000};
  fs::path data = paths::app_data_dir();
  fs::path game = env.root() / "game";
  paths::GameDir checked = gamedir::test_support::checked_game_dir(game);
  // The value is not used: the member exists to run seed() between the setup of the folders and
  // the loading of the store.
  bool seeded = seed();
  StubStore local{data / "cosmetics-stub.json", clock};
  http::Client client = cosmetics::test_support::shop_test_client();
  bool website = false;
  // The mode is read through `this` at each call, so a test switches modes by setting `website`,
  // without building a new context.
  OutfitContext context{checked, data, local, [this] { return website; }, clock};

  bool seed() {
    write_text(
        data / "cosmetics-stub.json",
        R"({"balance":0,"owned":["cape_goud","halo"],"equipped":["cape_goud"],"updatedAt":100})");
    return true;
  }
  std::string log() { return read_text(paths::logs_dir() / "launcher.log"); }
  // Keeps the order in which list() gives the items, so expected lists with several ids must
  // follow that order.
  std::vector<std::string> store_equipped() {
    std::vector<std::string> out;
    for (const auto& c : local.list("")) {
      if (c.equipped) out.push_back(c.id);
    }
    return out;
  }
  void game_writes(const std::string& text) {
    write_text(cosmetics::outfit_file_path(checked).path(), text);
  }
};

TEST_F(OutfitSync, LocalWithoutAFileWritesTheStoresOutfit) {
  // With no file there are no stamps to compare, so the store's side is written under its own
  // stamp 100 and syncedAt 0. The empty address does no harm, since local mode returns before any
  // request.
  cosmetics_before_launch(context, {kUuid, false, "", client});
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{100, 0}));
  auto outfit = read_cosmetics_file_outfit(checked);
  ASSERT_TRUE(outfit);
  EXPECT_EQ(outfit->equipped, std::vector<std::string>{"cape_goud"});
  EXPECT_NE(read_text(cosmetics::outfit_file_path(checked).path()).find(kUuid), std::string::npos);
}

// A game folder that has become open to every user is neither read nor
// written by any outfit step (the one after a game is the reconcile): the
// shop's answer or the log says why.
TEST_F(OutfitSync, AGameFolderOpenToAllIsLeftAlone) {
  // Stamp 700 beats the store's 100, so in a usable folder this halo would be taken over; the
  // store still wearing cape_goud at the end shows the file was not read.
  game_writes(R"({"updatedAt":700,"syncedAt":0,"cape":"halo"})");
  fs::permissions(game, fs::perms::all);
  const std::string file = read_text(cosmetics::outfit_file_path(checked).path());
  const std::string why = "In de ZELK-map " + game.string() +
                          " kunnen ook andere gebruikers van deze computer bestanden neerzetten "
                          "of vervangen; daarin schrijft en verwijdert de launcher niets. Kies bij "
                          "Instellingen › Opslag een andere map.";
  // Judged at the step's call, as every command and play judges it.
  context.game = gamedir::open_game_dir(game);
  // The reconcile hands the refusal back to its caller, while the two write steps below return
  // nothing and put it in the log.
  auto reconciled = reconcile_local_outfit(context, kUuid);
  ASSERT_FALSE(reconciled);
  EXPECT_EQ(reconciled.error().text(), why);
  write_outfit_for_game(context, kUuid, local.list(kUuid));
  // The website step gets the same check as the local one, so both modes are tried on the refused
  // folder.
  website = true;
  write_website_outfit(context, kUuid, local.list(kUuid));
  EXPECT_EQ(read_text(cosmetics::outfit_file_path(checked).path()), file);
  EXPECT_EQ(store_equipped(), std::vector<std::string>{"cape_goud"});
  EXPECT_NE(log().find("cosmetics niet bijgewerkt (bestaande outfit blijft): " + why),
            std::string::npos);
}

TEST_F(OutfitSync, LocalGameChangesReachTheStoreAfterTheGame) {
  // The game leaves out the "emote_" prefix; reading the file puts it back, so selfie is compared
  // with the store as emote_selfie.
  game_writes(R"({"updatedAt":700,"syncedAt":0,"cape":"cape_plasma","wearables":["halo"],
                 "emotes":["gebaar_ja","selfie"],"wheel":["selfie","gebaar_ja"]})");
  sync_cosmetics_after_game(context, kUuid);
  // Not owned: cape_plasma and the priced emote; the free emote stays.
  EXPECT_EQ(store_equipped(), (std::vector<std::string>{"emote_gebaar_ja", "halo"}));
  // The store takes the file's 700 and not the clock's 50,000. With its own fresh stamp it would
  // look newer than the file and cause a needless rewrite at the next step.
  EXPECT_EQ(local.updated_at(), 700u);
  // The wheel is saved as the game arranged it, including emote_selfie, which the store refused to
  // equip, and filled up to eight places with empty strings.
  EXPECT_EQ(read_text(data / "emote-wheel.json"),
            R"(["emote_selfie","emote_gebaar_ja","","","","","",""])");
  // Equal stamps: the next reconcile changes nothing on either side.
  const std::string file = read_text(cosmetics::outfit_file_path(checked).path());
  const std::string stub = read_text(data / "cosmetics-stub.json");
  EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
  EXPECT_EQ(read_text(cosmetics::outfit_file_path(checked).path()), file);
  EXPECT_EQ(read_text(data / "cosmetics-stub.json"), stub);
}

TEST_F(OutfitSync, LocalStoreNewerOrFileUnreadable) {
  // 40 is older than the store's 100, so the store's cape replaces the game's.
  game_writes(R"({"updatedAt":40,"syncedAt":0,"cape":"cape_plasma"})");
  EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{100, 0}));
  EXPECT_EQ(read_cosmetics_file_outfit(checked)->equipped, std::vector<std::string>{"cape_goud"});
  // An unreadable file yields no stamps and is treated like a missing one: it is written again
  // from the store.
  game_writes("kapot");
  EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{100, 0}));
}

TEST_F(OutfitSync, LocalFileStampedFarAheadIsTakenOverButStampedNow) {
  struct Case {
    std::uint64_t lead;  // of the file's stamp over the clock
    std::string cape;    // what the game put on
  };
  // The first lead stays 60,000 below the maximum, so adding the clock's 50,000 does not wrap
  // round to a small stamp. The second is one millisecond over the limit, the smallest lead that
  // is refused.
  const Case cases[] = {{std::numeric_limits<std::uint64_t>::max() - 60'000, "halo"},
                        {kStampLeadLimitMs + 1, "cape_goud"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cape);
    const auto now = static_cast<std::uint64_t>(clock.unix_millis());
    game_writes(R"({"updatedAt":)" + std::to_string(now + c.lead) + R"(,"syncedAt":0,"cape":")" +
                c.cape + R"(","wheel":["zwaaien"]})");
    EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
    // The game's change is kept, under the current time on both sides.
    EXPECT_EQ(store_equipped(), std::vector<std::string>{c.cape});
    EXPECT_EQ(read_text(data / "emote-wheel.json"), R"(["emote_zwaaien","","","","","","",""])");
    // The store's change is stamped with the clock's time, and the file is then rewritten with
    // that same stamp; copying the file's own stamp would block every later shop change.
    EXPECT_EQ(local.updated_at(), now);
    EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{now, 0}));
    EXPECT_EQ(read_cosmetics_file_outfit(checked)->equipped, std::vector<std::string>{c.cape});
    // In step: the next sync changes nothing, and a change in the shop
    // reaches the game again.
    const std::string file = read_text(cosmetics::outfit_file_path(checked).path());
    EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
    EXPECT_EQ(read_text(cosmetics::outfit_file_path(checked).path()), file);
    // Moves the clock past the stamp both sides now share, so that the shop change below is the
    // newer one.
    clock.advance_ms(1'000);
    ASSERT_TRUE(local.equip(kUuid, c.cape));  // takes it off
    EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
    EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{now + 1'000, 0}));
    EXPECT_TRUE(read_cosmetics_file_outfit(checked)->equipped.empty());
    // Needed for the second round: the shop change was stamped with the current time, so without
    // this step the next change would get that stamp plus one and not equal `now`.
    clock.advance_ms(1'000);
  }
  // A stamp a day ahead, no more, is believed as it stands.
  const std::uint64_t limit = static_cast<std::uint64_t>(clock.unix_millis()) + kStampLeadLimitMs;
  game_writes(R"({"updatedAt":)" + std::to_string(limit) + R"(,"syncedAt":0,"cape":"cape_goud"})");
  EXPECT_TRUE(reconcile_local_outfit(context, kUuid).has_value());
  EXPECT_EQ(local.updated_at(), limit);

  // A store file stamped that far ahead (written before this rule) starts
  // from 0, so the game's outfit wins again.
  write_text(data / "pinned-stub.json",
             R"({"balance":0,"owned":["halo"],"equipped":[],"updatedAt":18446744073709551615})");
  StubStore pinned{data / "pinned-stub.json", clock};
  EXPECT_EQ(pinned.updated_at(), 0u);
  game_writes(R"({"updatedAt":700,"syncedAt":0,"cape":"halo"})");
  // This store has its own file but shares the game folder, so the outfit file just written is the
  // one it is compared with.
  OutfitContext pinned_context{checked, data, pinned, [] { return false; }, clock};
  EXPECT_TRUE(reconcile_local_outfit(pinned_context, kUuid).has_value());
  EXPECT_EQ(pinned.updated_at(), 700u);
}

TEST_F(OutfitSync, AfterTheGameWebsiteModeAndNoPlayerLeaveEverything) {
  // 700 is newer than the store's 100, so a reconcile would change the store: the unchanged values
  // below show that neither call got that far.
  game_writes(R"({"updatedAt":700,"cape":"halo"})");
  website = true;
  sync_cosmetics_after_game(context, kUuid);
  // Back to local mode, or the website check would return first and the empty player would go
  // untested.
  website = false;
  sync_cosmetics_after_game(context, "");
  EXPECT_EQ(local.updated_at(), 100u);
  EXPECT_EQ(store_equipped(), std::vector<std::string>{"cape_goud"});
}

TEST_F(OutfitSync, BeforeLaunchLogLines) {
  // The missing uuid is dealt with before the mode or the server is looked at.
  cosmetics_before_launch(context, {std::nullopt, false, "", client});
  EXPECT_NE(log().find("] cosmetics niet bijgewerkt: geen Minecraft-uuid van het actieve account "
                       "gevonden\n"),
            std::string::npos);
  website = true;
  // The offline flag ends the step before any request goes out, so the unreachable address is not
  // contacted.
  cosmetics_before_launch(context, {kUuid, true, "https://nergens.invalid", client});
  EXPECT_NE(log().find("] cosmetics niet bijgewerkt: server offline (bestaande outfit blijft)\n"),
            std::string::npos);
  // Neither refusal may create an outfit file.
  EXPECT_FALSE(fs::exists(cosmetics::outfit_file_path(checked).path()));
  // Offline in local mode: the reconcile still runs.
  website = false;
  cosmetics_before_launch(context, {kUuid, true, "", client});
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{100, 0}));
}

TEST_F(OutfitSync, BeforeLaunchInWebsiteMode) {
  cosmetics::test_support::FakeShop shop;
  // Its own client, gone before the shop so no idle connection holds it up.
  auto client = cosmetics::test_support::shop_test_client();
  // A cache of its own keeps creator items from passing between this test and others through the
  // shared one.
  cosmetics::CreatorCache cache;
  website = true;
  LaunchCosmetics launch{kUuid, false, shop.base_url(), client, [] { return "tok"; }, cache};

  // A refused inventory stops the step before the write, and the server's own error text ends up
  // in the log line.
  shop.set("/api/launcher/cosmetics", {401, R"({"error":"Token verlopen"})"});
  cosmetics_before_launch(context, launch);
  EXPECT_NE(log().find("] cosmetics niet bijgewerkt (bestaande outfit blijft): Token verlopen\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(cosmetics::outfit_file_path(checked).path()));
  // The server's text cannot write lines of its own into the log.
  shop.set("/api/launcher/cosmetics",
           {401, R"({"error":"Weg\r\n[1797500000] upload: geen tokens\u0000\u2028"})"});
  // Remembers the log's length so that only what the next call adds is examined.
  const std::size_t before = log().size();
  cosmetics_before_launch(context, launch);
  const std::string added = log().substr(before);
  // Exactly one line break means one entry: the CR, LF, NUL and U+2028 from the server appear as
  // written-out escapes, so the bracketed number cannot pass for the start of another entry.
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
  EXPECT_TRUE(
      added.ends_with("] cosmetics niet bijgewerkt (bestaande outfit blijft): "
                      "Weg\\r\\n[1797500000] upload: geen tokens\\x00\\u2028\n"))
      << added;

  shop.set("/api/launcher/cosmetics/creators", {200, R"({"items":[]})"});
  shop.set("/api/launcher/cosmetics",
           {200, R"({"items":[{"id":"cape_neon","owned":true,"equipped":true}],"balance":9})"});
  cosmetics_before_launch(context, launch);
  // A website write sets both stamps to the clock's time; equal stamps mark a file without
  // unsynced changes.
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{50'000, 50'000}));
  EXPECT_EQ(read_cosmetics_file_outfit(checked)->equipped, std::vector<std::string>{"cape_neon"});
  EXPECT_EQ(shop.authorization("/api/launcher/cosmetics").back(), "Bearer tok");

  // The game changed the file since: it is left alone, and the local store
  // is not touched in website mode.
  game_writes(R"({"updatedAt":60000,"syncedAt":50000,"cape":"cape_goud"})");
  // At 70,000 an overwrite would show as 70,000 in both stamps.
  clock.advance_ms(20'000);
  cosmetics_before_launch(context, launch);
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{60'000, 50'000}));
  EXPECT_EQ(local.updated_at(), 100u);
}

TEST_F(OutfitSync, WriteAfterAShopChange) {
  // Without a player nothing is written, not even an empty file.
  write_outfit_for_game(context, "", local.list(""));
  EXPECT_FALSE(fs::exists(cosmetics::outfit_file_path(checked).path()));
  // Local mode writes the store's 100 although the clock says 50,000, because a later comparison
  // needs equal stamps on both sides to find nothing to do.
  write_outfit_for_game(context, kUuid, local.list(""));
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{100, 0}));
  website = true;
  write_outfit_for_game(context, kUuid, local.list(""));
  EXPECT_EQ(read_cosmetics_file_stamps(checked), (OutfitStamps{50'000, 50'000}));
}

// The game watcher's form: what the play handed over, the player from
// link.json, the mode from the credential store and the configuration.
TEST(OutfitSyncAfterGame, FromWhatThePlayHandedOver) {
  testkit::TempEnv env;
  auth::test_support::MemoryStore secrets;
  const auto clock = std::make_shared<testkit::FakeClock>();
  const auto game = gamedir::resolve_game_dir();
  config::LoadedConfig loaded;
  loaded.values.link_api_url = "https://zelk.example";
  const workenv::WorkEnv call{loaded,
                              *http::Client::create({}),
                              {},
                              async::Runtime::shared(),
                              *clock,
                              secrets,
                              [] { return settings_file::load_settings(); },
                              {}};
  const auto data = paths::app_data_dir();
  write_text(data / "cosmetics-stub.json",
             R"({"balance":0,"owned":["cape_goud"],"equipped":[],"updatedAt":100})");
  write_text(data / "link.json", R"({"uuid":")" + kUuid + R"(","name":"speler"})");
  const paths::GameDir checked = gamedir::test_support::checked_game_dir(game);
  write_text(cosmetics::outfit_file_path(checked).path(),
             R"({"updatedAt":700,"cape":"cape_goud"})");
  // Without a store the step returns before it reads the sign-in, so the outfit file is still
  // waiting for the real sync below.
  sync_cosmetics_after_game({call, nullptr}, game);  // no local store: nothing to do

  // Opened after the seed file is written, so it starts with the owned cape and stamp 100.
  std::shared_ptr<CosmeticsStore> local = open_local_store(data, clock);
  const AfterGameSync sync{call, local};
  sync_cosmetics_after_game(sync, game);
  EXPECT_EQ(local->updated_at(), 700u);
  EXPECT_TRUE(std::ranges::any_of(local->list(""),
                                  [](const auto& c) { return c.id == "cape_goud" && c.equipped; }));

  // Linked to the website: the game's changes are not read back.
  ASSERT_TRUE(auth::write_secret(secrets, "launcher-link-token", "tok"));
  // 900 would beat the store's 700 in local mode, so the stamp staying at 700 proves the step
  // stopped at the mode check.
  write_text(cosmetics::outfit_file_path(checked).path(), R"({"updatedAt":900})");
  sync_cosmetics_after_game(sync, game);
  EXPECT_EQ(local->updated_at(), 700u);
}

}  // namespace
}  // namespace store
