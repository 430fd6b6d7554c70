// A game folder whose entries are not ours. Each folder and file that the
// play flow, the storage commands, the start-up trim and the gallery read,
// write, trim or delete is replaced in turn by a link to something outside
// (a folder of canary files, or a canary file), a dangling link, a FIFO and a
// link to /dev/zero; each file the play flow reads or writes also by a
// folder and a file of 1 GiB. After every step each canary is still there
// and unchanged, nothing outside changed, and no step hangs.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>

#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/content_sync.h"
#include "launcher/src/official/official_profiles.h"
#include "launcher/src/play/fake_game_test_support.h"
#include "launcher/src/storage/storage.h"
#include "testing/hostile.h"

namespace play {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace std::chrono_literals;
using testkit::write_text;

using testkit::Hostile;
using testkit::name_of;
using testkit::run_bounded;

class HostileGameFolder : public FakeGame {
 protected:
  void SetUp() override {
    FakeGame::SetUp();
    store_session(kNow + 3600);
    // A Java that starts and ends at once: the game start itself is what
    // matters here, not the game.
    write_script(java, "exit 0\n");
    fresh_outside("outside");
  }

  // A new folder of canaries for the next row.
  void fresh_outside(const std::string& name) {
    outside = env.root() / name;
    make_canaries(outside);
    before = testkit::snapshot_tree(outside);
  }

  // Files a careless walk, trim or sync would take: jars and server packs for
  // the content sync, logs and a large old file for the trim, pictures for
  // the gallery.
  static void make_canaries(const fs::path& dir) {
    write_text(dir / "canary.txt", "of the player");
    write_text(dir / "canary.jar", "a player's jar");
    write_text(dir / (std::string(install::kServerPackPrefix) + "-canary.zip"), "pack");
    write_text(dir / "canary.png", "\x89PNG not really");
    write_text(dir / "canary.mp4", "not really a clip");
    write_text(dir / "old.log", std::string(3 << 20, 'x'));
    write_text(dir / "deeper/canary.txt", "of the player too");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(dir / "old.log", old);
  }

  // Puts `h` at `at`. A file entry's link to
  // outside names a canary file, a folder entry's the canary folder.
  void plant(const fs::path& at, Hostile h, bool is_file) {
    fs::create_directories(at.parent_path());
    std::error_code ec;
    fs::remove_all(at, ec);
    switch (h) {
      case Hostile::link_to_outside:
        fs::create_symlink(is_file ? outside / "canary.txt" : outside, at);
        break;
      case Hostile::dangling_link:
        fs::create_symlink(env.root() / "nowhere", at);
        break;
      case Hostile::fifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
      case Hostile::link_to_dev_zero:
        fs::create_symlink("/dev/zero", at);
        break;
      case Hostile::folder:
      case Hostile::oversized:
        testkit::make_hostile(at, h, no_canaries);
        break;
    }
  }

  // A game folder of its own (number `n`) with `h` at `path`, fresh canaries
  // outside, and one play over it, which must leave them as they were.
  fs::path play_over(const std::string& path, Hostile h, bool is_file, int n) {
    fresh_outside("outside-" + std::to_string(n));
    const fs::path game = env.root() / ("game-" + std::to_string(n));
    fs::create_directories(game / "mods");
    fs::create_directories(game / "resourcepacks");
    change_settings([&](settings_file::Settings& s) {
      s.client_dir = game.string();
      s.java_path = java.string();
      s.max_cache_mb = 1;
    });
    // The list of the last sync names files through the hostile entry, so
    // this sync would forget them.
    write_text(game / "managed-files.json",
               R"(["managed/canary.txt","managed/canary.jar","managed","mods/extra/canary.jar"])");
    plant(game / path, h, is_file);

    auto env_now = make_env();
    run_bounded([&] {
      (void)play(env_now, job);
      EXPECT_TRUE(testkit::eventually([this] { return !shared.game.running.load(); }, 60s));
    });
    expect_outside_unchanged(path + " as " + name_of(h) + ": play");
    return game;
  }

  // Names what changed outside, if anything.
  void expect_outside_unchanged(const std::string& where) {
    EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(outside)), "") << where;
  }

  fs::path java = env.root() / "bin/java";
  const testkit::Canaries no_canaries{env.root() / "unused", 1};
  fs::path outside;
  testkit::TreeSnapshot before;
};

TEST_F(HostileGameFolder, NothingOutsideIsTouchedByAnyStep) {
  struct Entry {
    std::string path;
    bool is_file;
  };
  const std::vector<Entry> entries = {
      {"logs", false},           {"crash-reports", false}, {"natives", false},
      {"screenshots", false},    {"clips", false},         {"laatste-start.log", true},
      {"options.txt", true},     {"mods/extra", false},    {"resourcepacks/extra", false},
      {"mods/extra.jar", false}, {"managed", false},
  };
  int n = 0;
  for (const auto& entry : entries) {
    for (Hostile kind : testkit::kEveryHostile) {
      const std::string row = entry.path + " as " + name_of(kind);
      SCOPED_TRACE(row);
      const fs::path game = play_over(entry.path, kind, entry.is_file, n++);

      run_bounded([&] {
        (void)storage::measure_storage(gamedir::resolve_game_dir(),
                                       settings_file::load_settings().max_cache_mb);
        storage::trim_cache(settings_file::load_settings());
        if (auto checked = gamedir::open_game_dir(gamedir::resolve_game_dir()))
          (void)storage::clear_cache(*checked, settings_file::load_settings().max_cache_mb);
      });
      expect_outside_unchanged(row + ": storage");

      run_bounded([&] {
        const auto checked = gamedir::open_game_dir(game);
        if (!checked) return;
        const auto folders = gallery::gallery_folders(*checked);
        const auto list = gallery::gallery_list(folders);
        std::vector<std::string> names;
        for (const auto& item : list) names.push_back(item.path);
        for (const fs::path& dir : {folders.screenshots, folders.clips}) {
          names.push_back((dir / "canary.png").string());
          names.push_back((dir / "canary.mp4").string());
        }
        // The player's own link at screenshots leads to their pictures,
        // which the gallery deletes when they ask.
        const bool players_pictures =
            entry.path == "screenshots" && kind == Hostile::link_to_outside;
        for (const auto& name : names) {
          (void)gallery::gallery_thumb(folders, name);
          (void)gallery::gallery_frames(folders, name);
          if (!players_pictures) (void)gallery::gallery_delete(folders, name);
        }
      });
      expect_outside_unchanged(row + ": gallery");
      EXPECT_TRUE(fs::exists(fs::path("/dev/zero")));
    }
  }
}

// Every file the play flow reads, or writes, in the game folder: a link at
// its name keeps its target as it was, and nothing there holds the play.
TEST_F(HostileGameFolder, PlayNeverWritesThroughNorWaitsOnAFileOfTheGameFolder) {
  const std::vector<std::string> files = {
      "options.txt",
      "laatste-start.log",
      "config/tavenmoor-client.properties",
      "config/tavenmoor-cosmetics.json",
      "config/tavenmoor-general.properties",
      "mods-extra/extra-mods.json",
      "managed-files.json",
      "versions/" + kVersion + "/" + kVersion + ".json",
      "versions/fabric-" + kVersion + "-" + kLoader + "/profile.json",
  };
  std::vector<Hostile> kinds = testkit::kEveryHostile;
  kinds.insert(kinds.end(), {Hostile::folder, Hostile::oversized});
  int n = 0;
  for (const auto& file : files) {
    for (Hostile kind : kinds) {
      SCOPED_TRACE(file + " as " + name_of(kind));
      (void)play_over(file, kind, true, n++);
    }
  }
}

// A link to a folder elsewhere in place of each folder below the game folder
// that a play reads from or writes into: the play ends with the sentence
// that names that folder, and nothing elsewhere is read, written or made.
TEST_F(HostileGameFolder, PlayRefusesALinkInPlaceOfAFolderItWritesInto) {
  const std::vector<std::string> folders = {
      "config",  "mods-extra",          "versions", "assets", "assets/objects",
      "natives", "versions/" + kVersion};
  int n = 0;
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    fresh_outside("outside-" + std::to_string(n));
    const fs::path game = env.root() / ("game-" + std::to_string(n++));
    fs::create_directories((game / folder).parent_path());
    fs::create_directory_symlink(outside, game / folder);
    change_settings([&](settings_file::Settings& s) {
      s.client_dir = game.string();
      s.java_path = java.string();
    });
    auto e = make_env();
    base::Result<PlayResult> result;
    run_bounded([&] { result = play(e, job); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::not_a_folder_error(game / folder));
    EXPECT_TRUE(fs::is_symlink(game / folder));
    expect_outside_unchanged(folder);
  }
}

// A player who moved `mods` and `resourcepacks` into a folder of theirs and
// left links in their place keeps the sync there: the server mod arrives
// through the link and a mod of ours that left the manifest goes. The
// player's own files there stay, whatever the managed list names.
TEST_F(HostileGameFolder, ContentFoldersMovedByLinkStillGetTheSync) {
  // A game folder of the launcher's, whose content folders the player moved.
  const fs::path game = env.root() / "game-moved";
  write_text(game / gamedir::kMadeMarker, "1\n");
  fs::create_symlink(outside, game / "mods");
  fs::create_symlink(outside, game / "resourcepacks");
  change_settings([&](settings_file::Settings& s) {
    s.client_dir = game.string();
    s.java_path = java.string();
  });
  manifest["files"].push_back(served_file("mods/stale-server-mod.jar", "old"));
  serve_manifest();
  auto first = make_env();
  ASSERT_TRUE(play(first, job).has_value());
  ASSERT_TRUE(testkit::eventually([this] { return !shared.game.running.load(); }, 60s));
  EXPECT_EQ(testkit::read_text(outside / "stale-server-mod.jar"), "old");

  manifest["files"].erase(manifest["files"].size() - 1);
  serve_manifest();
  write_text(game / "managed-files.json",
             R"(["mods/stale-server-mod.jar","mods/canary.txt","mods/canary.jar",)"
             R"("resourcepacks/rattlemoor-pack-canary.zip","mods/deeper/canary.txt"])");
  auto second = make_env();
  auto result = play(second, job);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(fs::is_symlink(game / "mods"));
  EXPECT_TRUE(fs::is_symlink(game / "resourcepacks"));
  EXPECT_EQ(testkit::read_text(outside / "zelk-core.jar"), "server mod");
  EXPECT_FALSE(fs::exists(outside / "stale-server-mod.jar"));
  // Apart from the server mod the folder is as the player left it.
  fs::remove(outside / "zelk-core.jar");
  expect_outside_unchanged("content folders behind links");
}

// The official launcher's folder: its profiles file is rewritten through a
// temporary file beside it, and we write a backup and the loader's version
// record there. A hostile entry planted at any of these names is never
// written through, nor at the files we only read there.
TEST_F(HostileGameFolder, NothingIsWrittenThroughTheOfficialLaunchersFolder) {
  official_mode();
  // The stored session would start the game here instead.
  change_settings([](settings_file::Settings& s) { s.play_via_official = true; });
  const fs::path profiles = *official::profiles_file();
  const fs::path folder = profiles.parent_path();
  const std::string loader = "versions/" + kFabricId + "/" + kFabricId;
  // Files of ours there: whatever sits at their name gives way to our file.
  const std::set<std::string> ours = {"launcher_profiles.json.tavenmoor-backup", loader + ".json"};
  const std::vector<std::string> names = {"launcher_profiles.json.tavenmoor-tmp",
                                          "launcher_profiles.json.tavenmoor-backup",
                                          "launcher_profiles.json",
                                          "launcher_accounts.json",
                                          loader + ".json",
                                          loader + ".jar"};
  for (const std::string& name : names) {
    for (Hostile kind : testkit::kEveryHostile) {
      SCOPED_TRACE(name + " as " + name_of(kind));
      write_text(profiles, R"({"profiles":{},"settings":{},"version":3})");
      plant(folder / name, kind, true);
      auto e = make_env();
      run_bounded([&] {
        auto result = play(e, job);
        if (ours.contains(name)) {
          EXPECT_TRUE(result.has_value()) << result.error();
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name)));
        }
      });
      expect_outside_unchanged("official play");
      std::error_code ec;
      fs::remove(folder / name, ec);
    }
  }
}

}  // namespace
}  // namespace play
