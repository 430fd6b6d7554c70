#include "launcher/src/gamedir/placed_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/temp_env.h"

namespace gamedir {
namespace {

namespace fs = std::filesystem;
using test_support::checked_game_dir;
using testkit::TempEnv;
using testkit::write_text;

// The record belongs to the game folder by every path that leads to it, and
// only to that one; it lies in the data folder, never in the game folder.
TEST(PlacedContentRecord, OnePerGameFolderInTheDataFolder) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  fs::create_directories(game);
  fs::create_directory_symlink(game, env.root() / "naar-spel");
  EXPECT_FALSE(has_placed_record(checked_game_dir(game)));
  const PlacedContent placed{{"mods/a.jar", crypto::sha1_hex("a")}};
  ASSERT_TRUE(update_placed_content(checked_game_dir(game), [&](PlacedContent& r) { r = placed; }));
  const fs::path file = placed_content_file(env.data_home() / "ZELK RP", game);
  EXPECT_EQ(file.parent_path(), env.data_home() / "ZELK RP/placed-content");
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(has_placed_record(checked_game_dir(game)));
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "naar-spel/")), placed);
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "x/../spel")), placed);
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "ander-spel")), PlacedContent{});
  EXPECT_FALSE(fs::exists(game / "placed-content.json"));

  // It follows the folder when the folder moves whole.
  fs::rename(game, env.root() / "verhuisd");
  move_placed_content(game, env.root() / "verhuisd");
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "verhuisd")), placed);
}

// What the launcher may replace or delete: everything in a folder of its own
// that the player did not put elsewhere; elsewhere only the bytes it placed.
TEST(PlacedContentRecord, WhatIsTheLaunchersToReplaceOrDelete) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  const fs::path elsewhere = env.root() / "schijf/mods";
  write_text(game / "config/placed.txt", "placed");
  write_text(game / "config/changed.txt", "the player's edit");
  write_text(elsewhere / "placed.jar", "placed");
  write_text(elsewhere / "own.jar", "the player's own");
  fs::create_directory_symlink(elsewhere, game / "mods");
  fs::create_symlink(game / "config/placed.txt", game / "config/link.txt");
  const PlacedContent record = {{"config/placed.txt", crypto::sha1_hex("placed")},
                                {"config/changed.txt", crypto::sha1_hex("what was placed")},
                                {"config/link.txt", crypto::sha1_hex("placed")},
                                {"mods/placed.jar", crypto::sha1_hex("placed")}};
  struct Case {
    const char* relative;
    bool ours_when_not_made;
    bool ours_when_made;
  };
  const Case cases[] = {
      {"config/placed.txt", true, true}, {"config/changed.txt", false, true},
      {"config/link.txt", false, false}, {"config/missing.txt", false, false},
      {"mods/placed.jar", true, true},   {"mods/own.jar", false, false},
  };
  for (const bool made : {false, true}) {
    const paths::GameDir checked = checked_game_dir(game);
    if (made) ASSERT_TRUE(mark_made(checked));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (made ? " (made)" : ""));
      const base::PathBelow file = checked.below(c.relative);
      auto dir = base::open_parent(file);
      ASSERT_TRUE(dir);
      EXPECT_EQ(is_ours(checked, record, c.relative, dir->get(), file.name()),
                made ? c.ours_when_made : c.ours_when_not_made);
    }
  }
}

}  // namespace
}  // namespace gamedir
