#include "launcher/src/modrinth/mod_uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/placed_record.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using extramods::InstalledMod;

namespace {

using gamedir::test_support::checked_game_dir;

extramods::InstalledMod mod(std::string id, std::string title,
                            std::vector<std::string> required_by = {},
                            std::string_view source = extramods::kSourceDependency) {
  extramods::InstalledMod m;
  m.project_id = id;
  m.slug = "slug-" + id;
  m.title = std::move(title);
  m.file_name = id + ".jar";
  m.enabled = true;
  m.required_by = std::move(required_by);
  m.source = std::string(source);
  return m;
}

class ModUninstall : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";

  // Saves the extra-mods file and puts every jar in mods-extra and mods, in a game
  // folder the launcher made.
  void setup(std::vector<extramods::InstalledMod> mods) {
    fs::create_directories(game);
    ASSERT_TRUE(gamedir::mark_made(checked_game_dir(game)));
    fs::create_directories(game / "mods-extra");
    fs::create_directories(game / "mods");
    for (const auto& m : mods) {
      ASSERT_TRUE(base::write_file_atomic(game / "mods-extra" / m.file_name, "x"));
      ASSERT_TRUE(base::write_file_atomic(game / "mods" / m.file_name, "x"));
    }
    ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game),
                                           {.mods = std::move(mods), .shader_pack = "P"}));
  }
  std::vector<std::string> remaining() {
    std::vector<std::string> ids;
    for (const auto& m : extramods::load_extra_mods(checked_game_dir(game)).mods)
      ids.push_back(m.project_id);
    return ids;
  }
  base::Result<std::vector<std::string>> uninstall(const std::string& what,
                                                   const std::set<std::string>& server = {}) {
    TM_ASSIGN_OR_RETURN(auto got, modrinth::uninstall_mod(checked_game_dir(game), what, server));
    std::vector<std::string> ids;
    for (const auto& m : got) ids.push_back(m.project_id);
    return ids;
  }
  bool jar(std::string_view folder, const std::string& id) {
    return fs::exists(game / folder / (id + ".jar"));
  }
};

using Ids = std::vector<std::string>;

}  // namespace

TEST_F(ModUninstall, NeededModsAreRefusedThenSweptInChains) {
  setup({mod("IRIS", "Iris", {}, extramods::kSourceUser), mod("SOD", "Sodium", {"Iris", "Gone"}),
         mod("MENU", "Menu", {}, extramods::kSourceUser), mod("SHARED", "Shared", {"Iris", "Menu"}),
         mod("LIB", "Lib", {"Sodium"}), mod("HAND", "Hand", {}, extramods::kSourceUser),
         mod("XTRA", "Xtra", {"Nobody"}, extramods::kSourceExtra)});
  const std::string before =
      testkit::read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  // Only titles still installed are named.
  EXPECT_EQ(uninstall("SOD").error().text(), "Sodium is nodig voor Iris");
  EXPECT_EQ(uninstall("SHARED").error().text(), "Shared is nodig voor Iris, Menu");
  EXPECT_EQ(uninstall("nope").error().text(), "Deze mod is niet geïnstalleerd");
  EXPECT_EQ(testkit::read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), before);
  EXPECT_TRUE(jar("mods", "SOD"));
  // Iris by slug: Sodium goes, then Lib that only Sodium needed; Shared stays
  // for Menu; hand-installed and extra mods are never swept.
  EXPECT_EQ(uninstall("slug-IRIS"), (Ids{"MENU", "SHARED", "HAND", "XTRA"}));
  for (const std::string id : {"IRIS", "SOD", "LIB"}) {
    EXPECT_FALSE(jar("mods-extra", id)) << id;
    EXPECT_FALSE(jar("mods", id)) << id;
  }
  EXPECT_TRUE(jar("mods", "SHARED"));
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).shader_pack, "P");
  EXPECT_EQ(uninstall("MENU"), (Ids{"HAND", "XTRA"}));
  EXPECT_FALSE(jar("mods", "SHARED"));
}

TEST_F(ModUninstall, SlugOrIdFirstMatchOrphansAndServerFiles) {
  auto first = mod("A", "First", {}, extramods::kSourceUser);
  first.slug = "B";  // its slug is the next mod's id: the first match wins
  setup({first, mod("B", "Second", {}, extramods::kSourceUser), mod("EMPTY", "Empty")});
  // A dependency nothing lists is swept at the first uninstall; a jar the
  // server also ships stays in mods.
  EXPECT_EQ(uninstall("B", {"A.jar"}), (Ids{"B"}));
  EXPECT_FALSE(jar("mods-extra", "A"));
  EXPECT_TRUE(jar("mods", "A"));
  EXPECT_FALSE(jar("mods", "EMPTY"));
  // A record whose jar is already gone is still removed.
  fs::remove(game / "mods-extra" / "B.jar");
  fs::remove(game / "mods" / "B.jar");
  EXPECT_EQ(uninstall("B"), Ids{});
  EXPECT_EQ(remaining(), Ids{});
}

// In a folder the player chose, mods may hold their own jar under the name of
// an extra: only the copy the launcher placed, as its record of placed files
// says, goes; the player's own stays, also when its bytes are the extra's
// (as measured: a mods link to the official launcher's). mods may be the
// player's link to another disk.
TEST_F(ModUninstall, InAFolderThePlayerChoseOnlyTheLaunchersCopyGoes) {
  const fs::path disk = env.root() / "other-disk";
  for (const fs::path& folder : {disk, game / "mods-extra"}) fs::create_directories(folder);
  fs::create_directory_symlink(disk, game / "mods");
  auto ours = mod("OURS", "Ours", {}, extramods::kSourceUser);
  auto same = mod("SAME", "Same", {}, extramods::kSourceUser);
  auto theirs = mod("THEIRS", "Theirs", {}, extramods::kSourceUser);
  ours.sha512 = same.sha512 = theirs.sha512 = crypto::sha512_hex("jar bytes");
  ASSERT_TRUE(base::write_file_atomic(disk / "OURS.jar", "jar bytes"));
  ASSERT_TRUE(base::write_file_atomic(disk / "SAME.jar", "jar bytes"));
  ASSERT_TRUE(base::write_file_atomic(disk / "THEIRS.jar", "the player's own build"));
  ASSERT_TRUE(base::write_file_atomic(game / "mods-extra" / "OURS.jar", "jar bytes"));
  // The launcher's copy, known by the file itself.
  const auto mods = base::open_folder(checked_game_dir(game).below("mods"));
  ASSERT_TRUE(mods);
  const auto ours_placed =
      gamedir::placed_file_at(mods->get(), "OURS.jar", crypto::sha1_hex("jar bytes"));
  ASSERT_TRUE(ours_placed);
  ASSERT_TRUE(gamedir::update_placed_content(
      checked_game_dir(game), [&](auto& record) { record["mods/OURS.jar"] = *ours_placed; }));
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), {.mods = {ours, same, theirs}}));

  EXPECT_EQ(uninstall("OURS"), (Ids{"SAME", "THEIRS"}));
  EXPECT_EQ(uninstall("SAME"), Ids{"THEIRS"});
  EXPECT_EQ(uninstall("THEIRS"), Ids{});
  EXPECT_FALSE(fs::exists(disk / "OURS.jar"));
  EXPECT_FALSE(fs::exists(game / "mods-extra" / "OURS.jar"));
  EXPECT_EQ(testkit::read_text(disk / "SAME.jar"), "jar bytes");
  EXPECT_EQ(testkit::read_text(disk / "THEIRS.jar"), "the player's own build");
  EXPECT_TRUE(gamedir::read_placed_content(checked_game_dir(game)).empty());
}
