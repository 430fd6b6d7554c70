/*
 * Runs sync_extra_mods against a game folder in a temporary environment and checks what it copies,
 * replaces, deletes, leaves alone or refuses. A test writes jars into mods-extra and records them
 * through save, arranges mods by hand, runs the sync, then looks at the keep-set, the files and,
 * for a linked mods folder, the record of placed files. Tests that expect an unrecorded file in
 * mods to be replaced or deleted call mark_made first, because that lets the launcher count the
 * folder's files as its own. The last test covers the name helpers and needs no folder.
 */
#include "launcher/src/extramods/extras_sync.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "base/crypto/crypto.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/placed_record.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using extramods::ExtraMods;
using extramods::InstalledMod;
using testkit::read_text;
using testkit::write_text;

namespace {

class ExtrasSync : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  // Built from env, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path game = env.root() / "game";
  // The game folder as a use checks it (made when missing).
  paths::GameDir checked() const { return gamedir::test_support::checked_game_dir(game); }
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  void mark_made() { ASSERT_TRUE(gamedir::mark_made(checked())); }

  // A record whose jar in mods-extra holds `content`.
  InstalledMod extra(std::string file, std::string title, const std::string& content,
                     bool enabled = true) {
    write_text(game / "mods-extra" / file, content);
    InstalledMod m;
    // Copies the title before the next line moves it away, so these two lines cannot swap.
    m.project_id = title;
    m.title = std::move(title);
    m.file_name = std::move(file);
    m.sha512 = crypto::sha512_hex(content);
    m.enabled = enabled;
    return m;
  }
  // The given list becomes the whole extras file: a later save drops the earlier records, and the
  // sync then no longer touches the copies of those mods.
  void save(std::vector<InstalledMod> mods) {
    ASSERT_TRUE(extramods::save_extra_mods(checked(), ExtraMods{.mods = std::move(mods)}));
  }
  fs::path in_mods(const std::string& name) { return game / "mods" / name; }
};

}  // namespace

// With no records the loop does nothing, yet mods appears because the sync opens it with
// MakeFolders::yes beforehand.
TEST_F(ExtrasSync, EmptyFileMakesModsAndKeepsNothing) {
  auto keep = extramods::sync_extra_mods(checked(), {});
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_TRUE(keep->empty());
  EXPECT_TRUE(fs::is_directory(game / "mods"));
}

// In a game folder the launcher made, whose mods folder is its own.
TEST_F(ExtrasSync, CopiesEnabledRemovesDisabledAndLeavesServerNamesAlone) {
  mark_made();
  auto upper = extra("upper.jar", "Upper", "U");
  // The recorded digest in capitals must still match the lower-case one computed from the jar. The
  // cast to unsigned char keeps std::toupper defined for negative char values.
  for (auto& ch : upper.sha512)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // One record for each outcome. gone-off.jar gets no copy in mods, so its removal finds no entry
  // and must pass quietly.
  save({
      extra("a.jar", "A", "alpha"),
      extra("off.jar", "Off", "off", false),
      extra("server.jar", "Server", "extra copy"),
      extra("server-off.jar", "ServerOff", "x", false),
      upper,
      extra("gone-off.jar", "GoneOff", "y", false),
  });
  write_text(in_mods("off.jar"), "off");
  write_text(in_mods("server.jar"), "the server's own");
  // The manifest names are checked before the enabled flag, so switching this extra off must not
  // delete the server's file.
  write_text(in_mods("server-off.jar"), "the server's own");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  async::ProgressFunction progress(
      [&](std::string_view stage, std::string_view label, std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(stage, "extras");
        EXPECT_EQ(label, "Extra mods klaarzetten");
        steps.emplace_back(done, total);
      });
  auto keep = extramods::sync_extra_mods(checked(), {"server.jar", "server-off.jar", "other.zip"},
                                         &progress);
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(*keep, (std::set<std::string>{"a.jar", "upper.jar"}));
  EXPECT_EQ(read_text(in_mods("a.jar")), "alpha");
  EXPECT_EQ(read_text(in_mods("upper.jar")), "U");
  EXPECT_FALSE(fs::exists(in_mods("off.jar")));
  EXPECT_FALSE(fs::exists(in_mods("gone-off.jar")));
  EXPECT_EQ(read_text(in_mods("server.jar")), "the server's own");
  EXPECT_EQ(read_text(in_mods("server-off.jar")), "the server's own");
  // Skipped and removed records are reported too: six records give six reports, ending at 6 of 6,
  // although only two names are kept.
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps.back(), std::make_pair(std::uint64_t{6}, std::uint64_t{6}));
}

// A disabled extra whose name a jar of other bytes has: in a folder the player
// chose it may be theirs and stays; in a folder the launcher made, mods is
// the launcher's and it goes.
TEST_F(ExtrasSync, ADisabledExtrasNameOnOtherBytes) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made);
    // Starts each round without the jar, records and mods folder of the round before.
    fs::remove_all(game);
    save({extra("off.jar", "Off", "launcher's bytes", false)});
    if (made) mark_made();
    write_text(in_mods("off.jar"), "the player's own");
    ASSERT_TRUE(extramods::sync_extra_mods(checked(), {}));
    EXPECT_EQ(fs::exists(in_mods("off.jar")), !made);
  }
}

TEST_F(ExtrasSync, IdenticalCopyStaysChangedCopyIsReplaced) {
  mark_made();
  save({extra("same.jar", "Same", "same"), extra("changed.jar", "Changed", "full content")});
  write_text(in_mods("same.jar"), "same");
  const auto same_time = fs::last_write_time(in_mods("same.jar"));
  // Moved back an hour so that a rewrite shows: a fresh write would stamp the current time, while
  // an identical copy makes place_extra return before writing.
  fs::last_write_time(in_mods("same.jar"), same_time - std::chrono::hours(1));
  write_text(in_mods("changed.jar"), "full");  // truncated

  auto keep = extramods::sync_extra_mods(checked(), {});
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(*keep, (std::set<std::string>{"changed.jar", "same.jar"}));
  EXPECT_EQ(fs::last_write_time(in_mods("same.jar")), same_time - std::chrono::hours(1));
  EXPECT_EQ(read_text(in_mods("changed.jar")), "full content");
}

// Three ways to fail the source check: no jar to read, bytes that no longer fit the recorded
// digest, and a record without a digest, which must not count as "nothing to check".
TEST_F(ExtrasSync, DamagedJarsEndThePass) {
  auto missing = extra("missing.jar", "Ontbreekt", "m");
  fs::remove(game / "mods-extra" / "missing.jar");
  auto changed = extra("changed.jar", "Veranderd", "orig");
  write_text(game / "mods-extra" / "changed.jar", "tampered");
  auto empty_hash = extra("nohash.jar", "Zonder hash", "n");
  empty_hash.sha512.clear();

  for (const auto& bad : {missing, changed, empty_hash}) {
    // The bad record sits in the middle to show both sides of the stop. extra() rewrites only the
    // first and later jars here, so the damage done above lasts through the rounds.
    save({extra("first.jar", "First", "1"), bad, extra("later.jar", "Later", "2")});
    // Without this, first.jar from an earlier round would satisfy the check below.
    fs::remove_all(game / "mods");
    auto keep = extramods::sync_extra_mods(checked(), {});
    ASSERT_FALSE(keep);
    EXPECT_EQ(keep.error().text(), bad.title + " is beschadigd; installeer hem opnieuw bij Mods");
    EXPECT_TRUE(fs::exists(in_mods("first.jar")));   // earlier copies stay
    EXPECT_FALSE(fs::exists(in_mods("later.jar")));  // later ones untouched
  }
}

TEST_F(ExtrasSync, UnusableFileNamesAreNeitherCopiedNorDeleted) {
  write_text(game / "outside.jar", "precious");
  // The jar is made under a usable name and only the record is changed afterwards. This one is
  // disabled and aims at the deleting branch, where "../outside.jar" seen from mods is the file
  // above; the nested one is enabled and aims at the copying branch.
  auto climbing = extra("x.jar", "Climber", "x", false);
  climbing.file_name = "../outside.jar";
  auto nested = extra("y.jar", "Nested", "y");
  nested.file_name = "sub/y.jar";
  save({climbing, nested, extra("ok.jar", "Ok", "ok")});

  auto keep = extramods::sync_extra_mods(checked(), {});
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(*keep, std::set<std::string>{"ok.jar"});
  EXPECT_EQ(read_text(game / "outside.jar"), "precious");
  EXPECT_FALSE(fs::exists(game / "mods" / "sub"));
}

TEST_F(ExtrasSync, ModsCannotBeMade) {
  write_text(game / "mods", "a file in the way");
  auto keep = extramods::sync_extra_mods(checked(), {});
  ASSERT_FALSE(keep);
  EXPECT_EQ(keep.error(), base::not_a_folder_error(game / "mods"));
}

// The player's mods folder elsewhere (a link to the official launcher's, as
// measured): what the player put there is neither replaced nor deleted, even
// with the extra's own bytes; only the copies the launcher placed, as its
// record of placed files says, come and go.
TEST_F(ExtrasSync, InThePlayersLinkedModsOnlyWhatTheLauncherPlacedComesAndGoes) {
  const fs::path theirs = env.home() / ".minecraft/mods";
  write_text(theirs / "same.jar", "same bytes");
  write_text(theirs / "own.jar", "the player's own build");
  fs::create_directories(game);
  fs::create_directory_symlink(theirs, game / "mods");
  // Even with this mark the linked mods folder is not the launcher's own, so ownership rests on
  // the record of placed files.
  mark_made();
  save({extra("same.jar", "Same", "same bytes"), extra("new.jar", "New", "new")});
  auto keep = extramods::sync_extra_mods(checked(), {});
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(read_text(theirs / "new.jar"), "new");
  const gamedir::PlacedContent placed = gamedir::read_placed_content(checked());
  // same.jar is missing from the record because place_extra returns on the matching digest before
  // recording; otherwise the launcher would later delete the player's file.
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed.begin()->first, "mods/new.jar");
  EXPECT_EQ(placed.begin()->second.sha1, crypto::sha1_hex("new"));

  // A different file under an extra's name is not replaced: the pass says so.
  save({extra("own.jar", "Own", "the extra's build")});
  auto refused = extramods::sync_extra_mods(checked(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "In " + (game / "mods").string() +
                " staat al een own.jar die de launcher daar niet heeft neergezet; die laat de "
                "launcher staan. Verplaats of verwijder dat bestand zelf en probeer het opnieuw.");
  EXPECT_EQ(read_text(theirs / "own.jar"), "the player's own build");

  // Switched off, the player's same.jar stays; the launcher's new.jar goes.
  save({extra("same.jar", "Same", "same bytes", false), extra("new.jar", "New", "new", false)});
  // new.jar was not listed in the refused pass, so its entry survived until here; removal deletes
  // the file and then erases that entry, leaving the record empty.
  ASSERT_TRUE(extramods::sync_extra_mods(checked(), {}));
  EXPECT_EQ(read_text(theirs / "same.jar"), "same bytes");
  EXPECT_FALSE(fs::exists(theirs / "new.jar"));
  EXPECT_TRUE(gamedir::read_placed_content(checked()).empty());
}

TEST(ExtrasSyncNames, LastPathComponents) {
  struct File {
    std::string path;
  };
  // Five paths give four names: "mods/a.jar" and "x/a.jar" share one, and "mods/sub/" gives an
  // empty name because nothing follows its last separator.
  const std::vector<File> files{
      {"mods/a.jar"}, {"config\\b.json"}, {"c.txt"}, {"mods/sub/"}, {"x/a.jar"}};
  EXPECT_EQ(extramods::manifest_file_names(files),
            (std::set<std::string>{"a.jar", "b.json", "c.txt", ""}));
}
