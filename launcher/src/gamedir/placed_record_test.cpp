#include "launcher/src/gamedir/placed_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/set_aside.h"
#include "testing/temp_env.h"

namespace gamedir {
namespace {

namespace fs = std::filesystem;
using test_support::checked_game_dir;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// Records `relative` as placed by the launcher, the file as it is now.
void record_as_placed(const paths::GameDir& game, const std::string& relative) {
  const base::PathBelow file = game.below(relative);
  auto dir = base::open_parent(file);
  ASSERT_TRUE(dir) << relative;
  const auto sha1 = file_sha1_at(dir->get(), file.name());
  ASSERT_TRUE(sha1) << relative;
  const auto placed = placed_file_at(dir->get(), file.name(), *sha1);
  ASSERT_TRUE(placed) << relative;
  ASSERT_TRUE(update_placed_content(game, [&](PlacedContent& r) { r[relative] = *placed; }));
}

std::vector<std::string> paths_in(const PlacedContent& record) {
  std::vector<std::string> paths;
  for (const auto& [path, placed] : record) paths.push_back(path);
  return paths;
}

// The record belongs to the game folder by every path that leads to it, and
// only to that one; it lies in the data folder, never in the game folder. It
// goes along when the folder moves whole, and a copy the launcher made
// keeps what the record proves in the old folder.
TEST(PlacedContentRecord, OnePerGameFolderInTheDataFolder) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  write_text(game / "mods/a.jar", "a");
  write_text(game / "config/b.txt", "b");
  fs::create_directory_symlink(game, env.root() / "naar-spel");
  EXPECT_FALSE(has_placed_record(checked_game_dir(game)));
  record_as_placed(checked_game_dir(game), "mods/a.jar");
  record_as_placed(checked_game_dir(game), "config/b.txt");
  const PlacedContent placed = read_placed_content(checked_game_dir(game));
  ASSERT_EQ(paths_in(placed), (std::vector<std::string>{"config/b.txt", "mods/a.jar"}));
  EXPECT_EQ(placed.at("mods/a.jar").sha1, crypto::sha1_hex("a"));
  const fs::path file = placed_content_file(env.data_home() / "ZELK RP", game);
  EXPECT_EQ(file.parent_path(), env.data_home() / "ZELK RP/placed-content");
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(has_placed_record(checked_game_dir(game)));
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "naar-spel/")), placed);
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "x/../spel")), placed);
  EXPECT_EQ(read_placed_content(checked_game_dir(env.root() / "ander-spel")), PlacedContent{});
  EXPECT_FALSE(fs::exists(game / "placed-content.json"));

  const fs::path moved = env.root() / "verhuisd";
  fs::rename(game, moved);
  move_placed_content(game, moved);
  EXPECT_EQ(read_placed_content(checked_game_dir(moved)), placed);

  // The player changes one file; then the folder is copied elsewhere.
  write_text(moved / "config/b.txt", "the player's");
  const fs::path copy = env.root() / "kopie";
  fs::copy(moved, copy, fs::copy_options::recursive);
  move_placed_content(moved, copy);
  const PlacedContent copied = read_placed_content(checked_game_dir(copy));
  ASSERT_EQ(paths_in(copied), std::vector<std::string>{"mods/a.jar"});
  EXPECT_NE(copied.at("mods/a.jar").inode, placed.at("mods/a.jar").inode);
  EXPECT_FALSE(fs::exists(placed_content_file(env.data_home() / "ZELK RP", moved)));
}

// What the launcher may replace or delete: everything in a folder of its own
// that the player did not put elsewhere; elsewhere only the very files it
// placed, still holding the bytes it placed.
TEST(PlacedContentRecord, WhatIsTheLaunchersToReplaceOrDelete) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  const fs::path elsewhere = env.root() / "schijf/mods";
  write_text(game / "config/placed.txt", "placed");
  write_text(game / "config/changed.txt", "what was placed");
  write_text(game / "config/replaced.txt", "the same bytes");
  write_text(elsewhere / "placed.jar", "placed");
  write_text(elsewhere / "own.jar", "the player's own");
  fs::create_directory_symlink(elsewhere, game / "mods");
  fs::create_symlink(game / "config/placed.txt", game / "config/link.txt");
  for (const char* relative :
       {"config/placed.txt", "config/changed.txt", "config/replaced.txt", "mods/placed.jar"})
    record_as_placed(checked_game_dir(game), relative);
  ASSERT_TRUE(update_placed_content(checked_game_dir(game), [](PlacedContent& r) {
    r["config/link.txt"] = r.at("config/placed.txt");
  }));
  write_text(game / "config/changed.txt", "the player's edit");
  // The player's own copy in place of ours, with the very bytes we placed.
  ASSERT_TRUE(base::write_file_atomic(game / "config/replaced.txt", "the same bytes"));

  struct Case {
    const char* relative;
    bool ours_when_not_made;
    bool ours_when_made;
  };
  const Case cases[] = {
      {"config/placed.txt", true, true},    {"config/changed.txt", false, true},
      {"config/replaced.txt", false, true}, {"config/link.txt", false, false},
      {"config/missing.txt", false, false}, {"mods/placed.jar", true, true},
      {"mods/own.jar", false, false},
  };
  for (const bool made : {false, true}) {
    const paths::GameDir checked = checked_game_dir(game);
    if (made) ASSERT_TRUE(mark_made(checked));
    const PlacedContent record = read_placed_content(checked);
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

// A record holds for the folder it was kept for: not for a new folder the
// player made at the same path, and below `mods` only while that name leads
// to the folder it led to then. An older version's record (paths and
// hashes) still counts as a record, but proves no file.
TEST(PlacedContentRecord, HoldsForTheFolderItWasKeptFor) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& game, const fs::path& data);
    std::vector<std::string> holding;
    bool has_record;
  };
  const Case cases[] = {
      {"as it was kept",
       [](const fs::path&, const fs::path&) {},
       {"config/b.txt", "mods/a.jar"},
       true},
      {"mods moved elsewhere, with a link in its place",
       [](const fs::path& game, const fs::path&) {
         fs::create_directories(game.parent_path() / "schijf");
         fs::rename(game / "mods", game.parent_path() / "schijf/mods");
         fs::create_directory_symlink(game.parent_path() / "schijf/mods", game / "mods");
       },
       {"config/b.txt"},
       true},
      {"a new folder at the same path, with the same files",
       [](const fs::path& game, const fs::path&) {
         // Made before the old one goes, so nothing of it can be reused.
         const fs::path fresh = game.parent_path() / "nieuw";
         fs::copy(game, fresh, fs::copy_options::recursive);
         fs::rename(game, game.parent_path() / "oud");
         fs::rename(fresh, game);
       },
       {},
       false},
      {"an older version's record",
       [](const fs::path& game, const fs::path& data) {
         write_text(placed_content_file(data, game),
                    R"({"mods/a.jar":")" + crypto::sha1_hex("a") + R"("})");
       },
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    const fs::path game = env.root() / "spel";
    write_text(game / "mods/a.jar", "a");
    write_text(game / "config/b.txt", "b");
    record_as_placed(checked_game_dir(game), "mods/a.jar");
    record_as_placed(checked_game_dir(game), "config/b.txt");
    c.arrange(game, env.data_home() / "ZELK RP");
    const paths::GameDir checked = checked_game_dir(game);
    EXPECT_EQ(paths_in(read_placed_content(checked)), c.holding);
    EXPECT_EQ(has_placed_record(checked), c.has_record);
    EXPECT_FALSE(content_synced(checked));
  }
}

// A file set aside is moved out of the game's reach and kept: it never
// replaces one set aside before, and what is no regular file, or a folder
// of that name that is no real folder, is left alone.
TEST(SetAside, KeepsEveryFile) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  write_text(game / "mods/old.jar", "old 2");
  write_text(game / "mods-weggezet/old.jar", "old 1");
  fs::create_symlink(game / "mods/old.jar", game / "mods/link.jar");
  const paths::GameDir checked = checked_game_dir(game);
  auto mods = base::open_folder(checked.below("mods"));
  ASSERT_TRUE(mods);

  EXPECT_FALSE(set_aside(checked, mods->get(), "link.jar"));
  EXPECT_TRUE(fs::is_symlink(game / "mods/link.jar"));
  auto moved = set_aside(checked, mods->get(), "old.jar");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->path(), game / "mods-weggezet/old-2.jar");
  EXPECT_EQ(read_text(game / "mods-weggezet/old-2.jar"), "old 2");
  EXPECT_EQ(read_text(game / "mods-weggezet/old.jar"), "old 1");
  EXPECT_FALSE(fs::exists(game / "mods/old.jar"));

  // Kept elsewhere, the folder's name is a link: the file stays in mods.
  write_text(game / "mods/other.jar", "other");
  fs::rename(game / "mods-weggezet", env.root() / "elders");
  fs::create_directory_symlink(env.root() / "elders", game / "mods-weggezet");
  EXPECT_FALSE(set_aside(checked_game_dir(game), mods->get(), "other.jar"));
  EXPECT_EQ(read_text(game / "mods/other.jar"), "other");
  EXPECT_FALSE(fs::exists(env.root() / "elders/other.jar"));
}

// A mods folder on another file system (the player's link to another disk):
// the file is copied out of it, and only then the original goes.
TEST(SetAside, AcrossFileSystemsCopiesThenRemoves) {
  TempEnv env;
  std::string other_disk = "/dev/shm/tm-set-aside-XXXXXX";
  if (::mkdtemp(other_disk.data()) == nullptr) GTEST_SKIP() << "no /dev/shm to use";
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{other_disk};
  const fs::path game = env.root() / "spel";
  fs::create_directories(game);
  struct stat here {};
  struct stat there {};
  ASSERT_EQ(::stat(game.c_str(), &here), 0);
  ASSERT_EQ(::stat(other_disk.c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
  write_text(fs::path(other_disk) / "old.jar", "old server mod");
  const base::UniqueFd mods = base::open_folder_following_links(other_disk);
  ASSERT_TRUE(mods.valid());

  auto moved = set_aside(checked_game_dir(game), mods.get(), "old.jar");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->path(), game / "mods-weggezet/old.jar");
  EXPECT_EQ(read_text(game / "mods-weggezet/old.jar"), "old server mod");
  EXPECT_FALSE(fs::exists(fs::path(other_disk) / "old.jar"));
}

}  // namespace
}  // namespace gamedir
