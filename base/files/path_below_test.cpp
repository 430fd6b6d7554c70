#include "base/files/path_below.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/folder_root_test_support.h"
#include "base/files/safe_path.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::Canaries;
using testkit::Hostile;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;
using TestRoot = base::test_support::TestRoot;

TEST(PathBelow, SpellingAndSteps) {
  TempEnv env;
  const fs::path spel = env.root() / "spel";
  fs::create_directories(env.root() / "elders/mods");
  fs::create_directories(spel);
  fs::create_directory_symlink(env.root() / "elders/mods", spel / "mods");
  const TestRoot root(spel, {"mods", "config"});
  const auto file = root / "config//./voice/" / "a.properties";
  EXPECT_EQ(file.parts(), (std::vector<std::string>{"config", "voice", "a.properties"}));
  EXPECT_EQ(file.path(), spel / "config/voice/a.properties");
  EXPECT_EQ(file.name(), "a.properties");
  EXPECT_EQ(file.parent(), root / "config/voice");
  EXPECT_EQ(root.parent(), static_cast<const base::PathBelow&>(root));
  EXPECT_EQ(root.name(), "");
  EXPECT_EQ((root / *base::SafeRelativePath::parse("libraries\\a/b.jar")).path(),
            spel / "libraries/a/b.jar");
  // Only a link the root was told to follow, and found there, is followed.
  EXPECT_TRUE(root.follows("mods"));
  EXPECT_FALSE(root.follows("config"));
  EXPECT_FALSE(base::PathBelow().follows("mods"));
  EXPECT_EQ(base::open_folder(base::PathBelow() / "x").error().kind(),
            base::os_error(EBADF).kind());
}

// Everything that goes below the root: each must refuse the same way, write
// nothing and read nothing through the entry in the way.
struct Use {
  const char* name;
  std::function<base::Result<void>(const base::PathBelow& file)> run;
};

const std::vector<Use>& every_use() {
  static const std::vector<Use> uses = {
      {"open_folder",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::open_folder(f.parent()));
         return {};
       }},
      {"open_folder making folders",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::open_folder(f.parent(), base::MakeFolders::yes));
         return {};
       }},
      {"read_file",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::read_file(f, 1 << 20));
         return {};
       }},
      {"read_file_or_empty",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::read_file_or_empty(f));
         return {};
       }},
      {"open_regular_file",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::open_regular_file(f));
         return {};
       }},
      {"write_file_atomic",
       [](const base::PathBelow& f) -> base::Result<void> {
         return base::write_file_atomic(f, "new", base::FileAccess::usual, base::MakeFolders::yes);
       }},
      {"write_file_if_changed",
       [](const base::PathBelow& f) -> base::Result<void> {
         TM_RETURN_IF_ERROR(base::write_file_if_changed(f, "new"));
         return {};
       }},
  };
  return uses;
}

// A link (to a folder of canaries, holding a file of the name looked for),
// a dangling link, a FIFO, a link to a device and a plain file, in place of
// a folder on the way, at the first step and deeper: every use is refused
// with the sentence that names that step, the canaries and the entry stay.
TEST(PathBelow, NoUseGoesThroughAnEntryThatIsNoRealFolder) {
  for (const char* step : {"config", "config/voice"}) {
    for (Hostile kind : testkit::kEveryHostile) {
      for (const Use& use : every_use()) {
        SCOPED_TRACE(std::string(step) + " as " + testkit::name_of(kind) + ": " + use.name);
        TempEnv env;
        const Canaries canaries(env.root() / "outside", 10);
        const fs::path game = env.root() / "game";
        fs::create_directories((game / step).parent_path());
        testkit::make_hostile(game / step, kind, canaries);
        // A name that a link in the way would lead to a canary with.
        const auto file = TestRoot(game) / step / "deeper/canary-2.txt";
        base::Result<void> done;
        testkit::run_bounded([&] { done = use.run(file); });
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), base::not_a_folder_error(game / step));
        EXPECT_TRUE(canaries.untouched());
        EXPECT_TRUE(testkit::hostile_intact(game / step, kind, canaries));
      }
    }
  }
  // A plain file in the way, too.
  TempEnv env;
  write_text(env.root() / "game/config", "a file");
  for (const Use& use : every_use()) {
    SCOPED_TRACE(use.name);
    auto done = use.run(TestRoot(env.root() / "game") / "config/x");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), base::not_a_folder_error(env.root() / "game/config"));
  }
  EXPECT_EQ(read_text(env.root() / "game/config"), "a file");
}

// The root is the folder that was opened, whatever its name leads to later;
// a link it follows leads to the target it opened, at the first step only.
TEST(PathBelow, TheRootAndTheLinksItFollowsAreTheOpenedFolders) {
  TempEnv env;
  const fs::path disk = env.root() / "other-disk";
  fs::create_directories(disk / "mods");
  fs::create_directories(env.root() / "real-game");
  fs::create_directory_symlink(env.root() / "real-game", env.root() / "game");
  fs::create_directory_symlink(disk / "mods", env.root() / "real-game/mods");
  fs::create_directory_symlink(disk / "mods", env.root() / "real-game/config");
  fs::create_directories(env.root() / "real-game/deep");
  fs::create_directory_symlink(disk / "mods", env.root() / "real-game/deep/mods");
  const TestRoot game(env.root() / "game", {"mods"});

  ASSERT_TRUE(base::write_file_atomic(game / "mods/a.jar", "jar"));
  EXPECT_EQ(read_text(disk / "mods/a.jar"), "jar");
  EXPECT_EQ(base::read_file(game / "mods/a.jar", 10).value(), "jar");
  EXPECT_EQ(base::open_folder(game / "config").error(),
            base::not_a_folder_error(env.root() / "game/config"));
  EXPECT_EQ(base::open_folder(game / "deep/mods").error(),
            base::not_a_folder_error(env.root() / "game/deep/mods"));

  // Both names swapped for others meanwhile: the work stays where it was.
  fs::rename(env.root() / "real-game", env.root() / "moved-game");
  fs::create_directories(env.root() / "real-game");
  fs::remove(env.root() / "moved-game/mods");
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directory_symlink(env.root() / "elsewhere", env.root() / "moved-game/mods");
  ASSERT_TRUE(base::write_file_atomic(game / "mods/b.jar", "jar"));
  ASSERT_TRUE(base::write_file_atomic(game / "c.txt", "c"));
  EXPECT_EQ(read_text(disk / "mods/b.jar"), "jar");
  EXPECT_EQ(read_text(env.root() / "moved-game/c.txt"), "c");
  EXPECT_TRUE(fs::is_empty(env.root() / "real-game"));
  EXPECT_TRUE(fs::is_empty(env.root() / "elsewhere"));

  // A link the root refused stays refused, with its reason.
  write_text(disk / "file", "x");
  fs::remove(env.root() / "moved-game/mods");
  fs::create_symlink(disk / "file", env.root() / "moved-game/mods");
  const TestRoot refused(env.root() / "moved-game", {"mods"});
  EXPECT_EQ(base::open_folder(refused / "mods", base::MakeFolders::yes).error(),
            base::not_a_folder_error(env.root() / "moved-game/mods"));
  fs::remove(env.root() / "moved-game/mods");
  fs::create_symlink(disk / "nowhere", env.root() / "moved-game/mods");
  const TestRoot dangling(env.root() / "moved-game", {"mods"});
  EXPECT_EQ(base::open_folder(dangling / "mods", base::MakeFolders::yes).error().kind(),
            base::ErrorKind::not_found);
  EXPECT_FALSE(fs::exists(disk / "nowhere"));
}

TEST(PathBelow, MissingFoldersAndParentSteps) {
  TempEnv env;
  fs::create_directories(env.root() / "new-game");
  const TestRoot game(env.root() / "new-game");
  // Readers take a missing folder as a missing file; only a write that asks
  // for them makes the folders.
  EXPECT_EQ(base::read_file_or_empty(game / "config/a.txt").value(), "");
  EXPECT_EQ(base::read_file(game / "config/a.txt", 10).error().kind(), base::ErrorKind::not_found);
  EXPECT_EQ(base::write_file_atomic(game / "config/a.txt", "a").error().kind(),
            base::ErrorKind::not_found);
  EXPECT_FALSE(fs::exists(env.root() / "new-game/config"));
  ASSERT_TRUE(base::write_file_atomic(game / "config/a.txt", "a", base::FileAccess::usual,
                                      base::MakeFolders::yes));
  EXPECT_EQ(read_text(env.root() / "new-game/config/a.txt"), "a");

  // ".." never climbs out, not even to a real folder.
  write_text(env.root() / "outside.txt", "x");
  auto climbed = base::read_file(game / "config/../../outside.txt", 10);
  ASSERT_FALSE(climbed);
  EXPECT_EQ(climbed.error().text(),
            base::unsafe_path_text((env.root() / "new-game/config/../../outside.txt").string()));
  EXPECT_FALSE(
      base::write_file_atomic(game / "..", "x", base::FileAccess::usual, base::MakeFolders::yes));
  EXPECT_FALSE(base::write_file_atomic(game / "../x.txt", "x", base::FileAccess::usual,
                                       base::MakeFolders::yes));
  EXPECT_FALSE(fs::exists(env.root() / "x.txt"));
}

TEST(PathBelow, StaleFilesGoOnlyFromARealFolder) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path game = env.root() / "game";
  fs::create_directories(game);
  fs::create_directory_symlink(canaries.folder(), game / "linked");
  const auto every = [](std::string_view) { return true; };
  EXPECT_EQ(base::remove_stale_files(TestRoot(game) / "linked", every, std::chrono::seconds(0)),
            0u);
  EXPECT_TRUE(canaries.untouched());
  write_text(game / "real/old.part", "x");
  fs::last_write_time(game / "real/old.part",
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_EQ(base::remove_stale_files(TestRoot(game) / "real", every, std::chrono::hours(24)), 1u);
}

}  // namespace
