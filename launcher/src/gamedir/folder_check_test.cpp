#include "launcher/src/gamedir/folder_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "launcher/src/gamedir/game_dir.h"
#include "testing/temp_env.h"

namespace gamedir {
namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// A user of this machine other than us (these tests run as root).
constexpr uid_t kOtherUser = 65534;

// The judgement by where a folder leads, run as root. (The spellings of each
// refused folder, the write check and the uses that follow run as an
// ordinary user in launcher/game_folder_user_test.cpp.)
TEST(GameDirProblem, JudgedByWhereItLeads) {
  using enum FolderProblem;
  struct Case {
    const char* name;
    std::function<fs::path(const TempEnv&)> arrange;
    std::optional<FolderProblem> problem;
  };
  const Case cases[] = {
      {"home behind a missing folder", [](const TempEnv& e) { return e.home() / "weg/.."; },
       personal},
      {"data folder, two missing folders up",
       [](const TempEnv& e) { return e.data_home() / "ZELK RP/a/b/../.."; }, personal},
      // The official launcher's folder need not exist yet to be its own.
      {"link to ~/.minecraft, not yet made",
       [](const TempEnv& e) {
         fs::create_directory_symlink(e.home() / ".minecraft", e.root() / "mc");
         return e.root() / "mc";
       },
       official},
      {"holds the Flatpak's folder", [](const TempEnv& e) { return e.home() / ".var"; }, official},
      {"the runtime folder through a link to a link",
       [](const TempEnv& e) {
         fs::create_directory_symlink(e.runtime_dir(), e.root() / "r1");
         fs::create_directory_symlink(e.root() / "r1", e.root() / "r2");
         return e.root() / "r2/.";
       },
       temporary},
      {"another user's folder",
       [](const TempEnv& e) {
         fs::create_directories(e.root() / "van-een-ander");
         EXPECT_EQ(::chown((e.root() / "van-een-ander").c_str(), kOtherUser, kOtherUser), 0);
         return e.root() / "van-een-ander";
       },
       not_ours},
      {"a folder of ours below one writable for everyone",
       [](const TempEnv& e) {
         fs::create_directories(e.root() / "open/spel");
         fs::permissions(e.root() / "open", fs::perms::all);
         return e.root() / "open/spel";
       },
       shared},
      {"a new folder in the home folder",
       [](const TempEnv& e) { return e.home() / "Spellen/.zelk"; }, std::nullopt},
      {"inside the official launcher's folder",
       [](const TempEnv& e) { return e.home() / ".minecraft/zelk"; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    EXPECT_EQ(game_dir_problem(c.arrange(env)), c.problem);
  }
}

TEST(GameDirProblem, UseIsRefusedWithASentenceNamingTheFolder) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  fs::create_directories(game);
  EXPECT_TRUE(check_game_dir_for_use(game));
  ASSERT_EQ(::chown(game.c_str(), kOtherUser, kOtherUser), 0);
  auto refused = check_game_dir_for_use(game);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::no_access);
  EXPECT_EQ(refused.error().text(),
            "De ZELK-map " + game.string() +
                " is van een andere gebruiker van deze computer; daarin schrijft en verwijdert de "
                "launcher niets. Kies bij Instellingen › Opslag een andere map.");
}

TEST(MadeByLauncher, TheMarkerOrTheDefaultFolder) {
  TempEnv env;
  const fs::path made = env.root() / "gemaakt";
  fs::create_directories(made);
  EXPECT_FALSE(made_by_launcher(made));
  ASSERT_TRUE(mark_made(made));
  EXPECT_EQ(read_text(made / kMadeMarker), "1\n");
  EXPECT_TRUE(made_by_launcher(made));

  // A marker that is a link to one elsewhere does not count.
  const fs::path linked = env.root() / "gelinkt";
  fs::create_directories(linked);
  fs::create_symlink(made / kMadeMarker, linked / kMadeMarker);
  EXPECT_FALSE(made_by_launcher(linked));

  // The default folder is the launcher's by its place, but not a link there
  // to a folder of the player's.
  const fs::path standard = default_game_dir();
  fs::create_directories(standard);
  EXPECT_TRUE(made_by_launcher(standard));
  fs::remove(standard);
  fs::create_directories(env.home() / "Documenten");
  fs::create_directory_symlink(env.home() / "Documenten", standard);
  EXPECT_FALSE(made_by_launcher(standard));
}

TEST(MadeByLauncher, NewOrEmptyFolders) {
  TempEnv env;
  const fs::path r = env.root();
  fs::create_directories(r / "leeg");
  write_text(r / "alleen-merkers/.tavenmoor-dir", "readme");
  write_text(r / "alleen-merkers/.tavenmoor-migrated", "1\n");
  write_text(r / "met-bestand/brief.txt", "van de speler");
  write_text(r / "bestand", "x");
  EXPECT_TRUE(new_or_empty(r / "nog-niet-gemaakt"));
  EXPECT_TRUE(new_or_empty(r / "leeg"));
  EXPECT_TRUE(new_or_empty(r / "alleen-merkers"));
  EXPECT_FALSE(new_or_empty(r / "met-bestand"));
  EXPECT_FALSE(new_or_empty(r / "bestand"));
}

}  // namespace
}  // namespace gamedir
