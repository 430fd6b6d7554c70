#include "launcher/src/install/content_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/placed_record.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/install/recording_reporter.h"
#include "launcher/src/paths/paths.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using gamedir::PlacedContent;
using gamedir::test_support::checked_game_dir;
using test_support::FakeFileServer;
using test_support::RecordingReporter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testkit::Canaries;
using testkit::Hostile;
using testkit::read_text;
using testkit::run_bounded;
using testkit::write_text;

// A game folder the launcher made, which its clean-up may work in.
void make_ours(const fs::path& game) { write_text(game / gamedir::kMadeMarker, "1\n"); }

// The record's paths with the bytes it names there.
std::map<std::string, std::string> hashes(const PlacedContent& record) {
  std::map<std::string, std::string> out;
  for (const auto& [path, placed] : record) out.emplace(path, placed.sha1);
  return out;
}

class ContentSync : public ::testing::Test {
 protected:
  void SetUp() override { make_ours(game); }
  // A manifest entry served by the fake server with `body`.
  ManifestFile file(const std::string& path, const std::string& body) {
    const std::string served = "/files/" + path;
    server.serve(served, {body});
    return ManifestFile{path, crypto::sha1_hex(body), body.size(), server.url(served)};
  }

  base::Result<void> sync(const std::string& tier = "hoog", bool vehicles = true) {
    return sync_content_files(http, game, dirs(),
                              ContentSyncInput{manifest, tier, extra_mods, vehicles}, options, job);
  }
  bool exists(const std::string& relative) const { return fs::exists(game / relative); }
  std::size_t requests_for(const std::string& path) const {
    auto seen = server.seen();
    return std::ranges::count_if(seen, [&](const auto& s) { return s.path == "/files/" + path; });
  }

  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  // The game folder as the pass gets it: judged and opened.
  paths::GameDir dirs() const { return checked_game_dir(game); }
  FakeFileServer server;
  http::Client http = http::Client::create(http::launcher_client_options()).value();
  RecordingReporter reporter;
  async::Runtime runtime;
  InstallOptions options{runtime};
  std::stop_source stop;
  async::JobContext job{&reporter, stop.get_token()};
  Manifest manifest;
  std::set<std::string> extra_mods = {"player-choice.jar"};
};

TEST_F(ContentSync, InstallsThenCleansUpWhatNoLongerBelongs) {
  manifest.files = {file("mods/server.jar", "server mod"), file("config\\server.toml", "cfg")};
  manifest.content_bundles = {{"hoog", file("mods/bundle-hoog.jar", "bundle")},
                              {"laag", file("mods/bundle-laag.jar", "small bundle")},
                              {"hoog", file("resourcepacks/rattlemoor-pack-hoog.zip", "pack")}};
  manifest.resource_packs = {
      {"hoog", file("resourcepacks/rattlemoor-pack-ignored.zip", "ignored")}};
  manifest.defaults = {file("options-default.txt", "default"),
                       file("mods/default.jar", "default jar")};
  manifest.vehicles = {file("vehicles/car.bin", "car")};

  write_text(game / "options-default.txt", "the player's own");  // present: never fetched again
  write_text(game / "mods/stale.jar", "old");
  write_text(game / "mods/Server.jar", "case differs");
  write_text(game / "mods/player-choice.jar", "extra");
  write_text(game / "mods/notes.JAR", "capital extension");
  write_text(game / "mods/.jar", "no extension");
  write_text(game / "resourcepacks/RattleMoor-Pack-old.zip", "old pack");
  write_text(game / "resourcepacks/other.zip", "other pack");
  write_text(game / "old/gone.txt", "left the manifest");
  write_text(game / "kept/player-choice.jar", "extra mod name");
  write_text(game / "outside.txt", "outside");
  write_text(env.root() / "outside.txt", "outside");
  ASSERT_TRUE(
      write_managed_files(dirs(), {"mods/server.jar", "old/gone.txt", "kept/player-choice.jar",
                                   "../outside.txt", "/outside.txt", "c:/outside.txt"}));

  auto result = sync();
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(read_text(game / "mods/server.jar"), "server mod");
  EXPECT_EQ(read_text(game / "config/server.toml"), "cfg");
  EXPECT_EQ(read_text(game / "mods/bundle-hoog.jar"), "bundle");  // a jar this pass installed stays
  EXPECT_EQ(read_text(game / "mods/default.jar"), "default jar");
  EXPECT_EQ(read_text(game / "resourcepacks/rattlemoor-pack-hoog.zip"), "pack");
  EXPECT_EQ(read_text(game / "options-default.txt"), "the player's own");
  EXPECT_EQ(read_text(game / "vehicles/car.bin"), "car");
  EXPECT_FALSE(exists("mods/bundle-laag.jar"));
  EXPECT_FALSE(exists("resourcepacks/rattlemoor-pack-ignored.zip"));
  EXPECT_EQ(requests_for("options-default.txt"), 0u);

  EXPECT_FALSE(exists("mods/stale.jar"));
  EXPECT_FALSE(exists("mods/Server.jar"));
  EXPECT_TRUE(exists("mods/player-choice.jar"));
  EXPECT_TRUE(exists("mods/notes.JAR"));
  EXPECT_TRUE(exists("mods/.jar"));
  EXPECT_FALSE(exists("resourcepacks/RattleMoor-Pack-old.zip"));
  EXPECT_TRUE(exists("resourcepacks/other.zip"));
  EXPECT_FALSE(exists("old/gone.txt"));
  EXPECT_TRUE(exists("kept/player-choice.jar"));
  EXPECT_TRUE(fs::exists(env.root() / "outside.txt"));
  EXPECT_TRUE(exists("outside.txt"));

  EXPECT_EQ(read_text(game / kManagedFilesName), R"(["mods/server.jar","config/server.toml"])");
  const auto log = read_text(env.data_home() / "ZELK RP/logs/launcher.log");
  EXPECT_THAT(log, HasSubstr("] oud bestand verwijderd: old/gone.txt\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("player-choice")));

  EXPECT_THAT(reporter.seen(),
              ElementsAre("mods|ZELK-mods en pack|0/5", "mods|ZELK-mods en pack|1/5",
                          "mods|ZELK-mods en pack|2/5", "mods|ZELK-mods en pack|3/5",
                          "mods|ZELK-mods en pack|4/5", "mods|ZELK-mods en pack|5/5",
                          "vehicles|Voertuigen|0/1", "vehicles|Voertuigen|1/1"));

  // The next pass finds everything in place and removes nothing of its own;
  // the list it would write is the one on disk, so the file stays as it is.
  const auto before = server.requests();
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto list_inode = inode(game / kManagedFilesName);
  reporter.clear();
  ASSERT_TRUE(sync());
  EXPECT_EQ(server.requests(), before);
  EXPECT_EQ(inode(game / kManagedFilesName), list_inode);
  EXPECT_TRUE(exists("mods/bundle-hoog.jar"));
  EXPECT_TRUE(exists("mods/default.jar"));
  EXPECT_TRUE(exists("resourcepacks/rattlemoor-pack-hoog.zip"));
}

// A folder the player pointed the launcher at, with their own jars and packs
// in it: the server's files arrive, and what the launcher placed there goes
// again when the manifest drops it, exactly while it holds the bytes the
// launcher placed; nothing of the player's goes, whatever the list of
// managed files names, also a jar of theirs under a dropped mod's name. Once
// the folder is the launcher's, the same pass cleans up the rest.
TEST_F(ContentSync, InAFolderTheLauncherDidNotMakeOnlyWhatItPlacedGoes) {
  fs::remove(game / gamedir::kMadeMarker);
  manifest.files = {file("mods/server.jar", "server mod"), file("mods/dropped.jar", "dropped mod"),
                    file("mods/replaced.jar", "replaced mod")};
  manifest.resource_packs = {{"hoog", file("resourcepacks/rattlemoor-pack-2.zip", "pack 2")}};
  const std::map<std::string, std::string> own = {
      {"mods/own.jar", "a jar of the player's"},
      {"resourcepacks/rattlemoor-pack-1.zip", "an older pack"},
      {"notes.txt", "once listed"}};
  for (const auto& [name, bytes] : own) write_text(game / name, bytes);
  ASSERT_TRUE(write_managed_files(dirs(), {"notes.txt"}));

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_text(game / "mods/server.jar"), "server mod");
  EXPECT_EQ(read_text(game / "mods/dropped.jar"), "dropped mod");
  EXPECT_EQ(read_text(game / "resourcepacks/rattlemoor-pack-2.zip"), "pack 2");
  for (const auto& [name, bytes] : own) EXPECT_EQ(read_text(game / name), bytes) << name;
  EXPECT_THAT(read_text(env.data_home() / "ZELK RP/logs/launcher.log"),
              HasSubstr("] opruimen beperkt tot wat de launcher zelf neerzette: " + game.string() +
                        " is geen ZELK-map die de launcher zelf heeft gemaakt\n"));

  // The player puts a build of their own in place of one server mod; the
  // next manifest drops both, and the pack changes.
  write_text(game / "mods/replaced.jar", "the player's own build");
  manifest.files = {file("mods/server.jar", "server mod")};
  manifest.resource_packs = {{"hoog", file("resourcepacks/rattlemoor-pack-3.zip", "pack 3")}};
  ASSERT_TRUE(sync());
  EXPECT_FALSE(exists("mods/dropped.jar"));
  EXPECT_FALSE(exists("resourcepacks/rattlemoor-pack-2.zip"));
  EXPECT_EQ(read_text(game / "mods/replaced.jar"), "the player's own build");
  EXPECT_EQ(read_text(game / "mods/server.jar"), "server mod");
  for (const auto& [name, bytes] : own) EXPECT_EQ(read_text(game / name), bytes) << name;
  EXPECT_EQ(hashes(gamedir::read_placed_content(dirs())),
            (std::map<std::string, std::string>{
                {"mods/server.jar", crypto::sha1_hex("server mod")},
                {"resourcepacks/rattlemoor-pack-3.zip", crypto::sha1_hex("pack 3")}}));

  make_ours(game);
  ASSERT_TRUE(write_managed_files(dirs(), {"notes.txt"}));
  ASSERT_TRUE(sync());
  for (const auto& [name, bytes] : own) EXPECT_FALSE(exists(name)) << name;
  EXPECT_FALSE(exists("mods/replaced.jar"));
}

// A file the pass would replace that the launcher did not place, in a folder
// that is not the launcher's alone, stays as it is: the pass says so before
// it fetches anything. One the launcher placed is brought up to date.
TEST_F(ContentSync, AFileTheLauncherDidNotPlaceIsNotReplaced) {
  fs::remove(game / gamedir::kMadeMarker);
  write_text(game / "mods/zelk-core.jar", "the player's own build");
  manifest.files = {file("mods/zelk-core.jar", "server mod"), file("config/zelk.toml", "v1")};
  auto refused = sync();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::no_access);
  EXPECT_EQ(refused.error().reason(), base::Reason::game_folder);
  EXPECT_EQ(
      refused.error().text(),
      "In " + (game / "mods").string() +
          " staat al een zelk-core.jar die de launcher daar niet heeft neergezet; die laat de "
          "launcher staan. Verplaats of verwijder dat bestand zelf en probeer het opnieuw.");
  EXPECT_EQ(read_text(game / "mods/zelk-core.jar"), "the player's own build");
  EXPECT_EQ(server.requests(), 0u);

  // A pass cut off half-way (its vehicles fail after the mods are in place):
  // what it placed is the launcher's all the same.
  fs::remove(game / "mods/zelk-core.jar");
  manifest.vehicles = {
      ManifestFile{"vehicles/car.bin", std::string(40, '0'), 1, server.url("/missing")}};
  ASSERT_FALSE(sync());
  EXPECT_EQ(read_text(game / "mods/zelk-core.jar"), "server mod");
  manifest.vehicles.clear();
  manifest.files = {file("mods/zelk-core.jar", "server mod 2"), file("config/zelk.toml", "v2")};
  ASSERT_TRUE(sync());
  EXPECT_EQ(read_text(game / "mods/zelk-core.jar"), "server mod 2");
  EXPECT_EQ(read_text(game / "config/zelk.toml"), "v2");
}

// A file is the launcher's only while it is the very file the launcher
// wrote: when the manifest drops a mod, a jar of the player's with the same
// name and bytes stays, wherever the record's path now leads.
TEST_F(ContentSync, ThePlayersOwnFileIsNeverDeleted) {
  struct Case {
    const char* name;
    // Puts the player's jar where the launcher's was; gives where it is.
    fs::path (*arrange)(const fs::path& game);
  };
  const Case cases[] = {
      {"mods now links to another folder holding the same jar",
       [](const fs::path& game) {
         const fs::path theirs = game.parent_path() / "andere-map/mods";
         write_text(theirs / "zelk-a.jar", "server mod a");
         fs::remove_all(game / "mods");
         fs::create_directory_symlink(theirs, game / "mods");
         return theirs / "zelk-a.jar";
       }},
      {"a new folder at the same path holding the same jar",
       [](const fs::path& game) {
         // Made before the old one goes, as a player would.
         const fs::path fresh = game.parent_path() / "nieuw";
         write_text(fresh / "mods/zelk-a.jar", "server mod a");
         fs::rename(game, game.parent_path() / "oud");
         fs::rename(fresh, game);
         return game / "mods/zelk-a.jar";
       }},
      {"the player's own copy with the same bytes in place of ours",
       [](const fs::path& game) {
         EXPECT_TRUE(base::write_file_atomic(game / "mods/zelk-a.jar", "server mod a"));
         return game / "mods/zelk-a.jar";
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game = env.root() / ("spel-" + std::to_string(++n));
    fs::create_directories(game);
    manifest.files = {file("mods/zelk-a.jar", "server mod a"), file("mods/zelk-b.jar", "b")};
    ASSERT_TRUE(sync());
    const fs::path theirs = c.arrange(game);
    manifest.files = {file("mods/zelk-b.jar", "b")};
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_text(theirs), "server mod a");
  }
}

// A folder the player chose that already holds a server file with exactly
// the manifest's bytes: that file is taken as placed, so the server's next
// version of it replaces it, and a manifest that drops it removes it.
TEST_F(ContentSync, AFileWithTheServersBytesIsTakenAsPlaced) {
  fs::remove(game / gamedir::kMadeMarker);
  write_text(game / "mods/zelk-a.jar", "server mod a");
  write_text(game / "mods/own.jar", "the player's own");
  manifest.files = {file("mods/zelk-a.jar", "server mod a")};
  ASSERT_TRUE(sync());
  EXPECT_EQ(requests_for("mods/zelk-a.jar"), 0u);

  manifest.files = {file("mods/zelk-a.jar", "server mod a, version 2")};
  auto updated = sync();
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(read_text(game / "mods/zelk-a.jar"), "server mod a, version 2");

  manifest.files.clear();
  ASSERT_TRUE(sync());
  EXPECT_FALSE(exists("mods/zelk-a.jar"));
  EXPECT_EQ(read_text(game / "mods/own.jar"), "the player's own");
}

// A mod that an older version's list names, that the manifest dropped and
// that the record does not prove the launcher placed, would stay loaded:
// it is moved out of mods and kept, never deleted on the list's word. Once a
// pass of this launcher wrote the list, a jar it does not prove stays where
// it is (the player's own).
TEST_F(ContentSync, AModAnOlderVersionListedIsSetAsideWhenDropped) {
  fs::remove(game / gamedir::kMadeMarker);
  write_text(game / "mods/old-server.jar", "old server mod");
  write_text(game / "mods/own.jar", "the player's own");
  write_text(game / "config/old.toml", "old config");
  write_text(game / "mods-weggezet/old-server.jar", "set aside before");
  ASSERT_TRUE(write_managed_files(dirs(), {"mods/old-server.jar", "config/old.toml"}));
  manifest.files = {file("mods/server.jar", "server mod")};
  auto result = sync();
  ASSERT_TRUE(result) << result.error();

  EXPECT_FALSE(exists("mods/old-server.jar"));
  EXPECT_EQ(read_text(game / "mods-weggezet/old-server-2.jar"), "old server mod");
  EXPECT_EQ(read_text(game / "mods-weggezet/old-server.jar"), "set aside before");
  EXPECT_EQ(read_text(game / "mods/own.jar"), "the player's own");
  EXPECT_EQ(read_text(game / "config/old.toml"), "old config");
  EXPECT_THAT(read_text(env.data_home() / "ZELK RP/logs/launcher.log"),
              HasSubstr("] oude mod uit het spel gehaald: mods/old-server.jar staat nu in " +
                        (game / "mods-weggezet/old-server-2.jar").string() + "\n"));

  ASSERT_TRUE(write_managed_files(dirs(), {"mods/server.jar", "mods/own.jar"}));
  ASSERT_TRUE(sync());
  EXPECT_EQ(read_text(game / "mods/own.jar"), "the player's own");
  EXPECT_EQ(read_text(game / "mods/server.jar"), "server mod");
}

TEST_F(ContentSync, ManagedFileThatBecameADefaultStays) {
  // The last pass installed these as `files`; now they are a default and a
  // vehicle. The player's edited default must survive the clean-up.
  manifest.defaults = {file("config/options.txt", "server default")};
  manifest.vehicles = {file("vehicles/car.bin", "car")};
  write_text(game / "config/options.txt", "the player's own");
  write_text(game / "vehicles/car.bin", "car");
  ASSERT_TRUE(write_managed_files(dirs(), {"config/options.txt", "vehicles/car.bin"}));

  ASSERT_TRUE(sync());
  EXPECT_EQ(read_text(game / "config/options.txt"), "the player's own");
  EXPECT_EQ(read_text(game / "vehicles/car.bin"), "car");
  EXPECT_EQ(requests_for("config/options.txt"), 0u);
  EXPECT_EQ(read_text(game / kManagedFilesName), "[]");
}

TEST_F(ContentSync, TierChoosesBundleOrPack) {
  struct Case {
    std::string name;
    bool bundles;
    std::string tier;
    std::vector<std::string> present;  // server packs left in resourcepacks
  };
  const std::vector<Case> cases = {
      {"pack of the tier", false, "hoog", {"rattlemoor-pack-hoog.zip"}},
      {"tier spelled differently", false, "Hoog", {}},
      {"bundles but none of the tier", true, "normaal", {}},
      {"bundle of the tier, packs ignored", true, "hoog", {"rattlemoor-pack-bundle.zip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game);
    make_ours(game);
    write_text(game / "resourcepacks/rattlemoor-pack-old.zip", "old");
    manifest = Manifest{};
    manifest.resource_packs = {{"hoog", file("resourcepacks/rattlemoor-pack-hoog.zip", "pack")}};
    if (c.bundles)
      manifest.content_bundles = {{"hoog", file("resourcepacks/rattlemoor-pack-bundle.zip", "b")}};
    ASSERT_TRUE(sync(c.tier));
    std::vector<std::string> present;
    for (const auto& e : fs::directory_iterator(game / "resourcepacks"))
      present.push_back(e.path().filename());
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(read_text(game / kManagedFilesName), "[]");
  }
}

TEST_F(ContentSync, RefusalsAndFailuresLeaveTheOldState) {
  write_text(game / "mods/stale.jar", "old");
  ASSERT_TRUE(write_managed_files(dirs(), {"old.txt"}));
  write_text(game / "old.txt", "old");
  struct Case {
    std::string name;
    std::vector<ManifestFile> files;
    std::vector<ManifestFile> defaults;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"absolute path",
       {file("mods/a.jar", "a"), ManifestFile{"/etc/passwd", "", 0, "x"}},
       {},
       "Onveilig pad in manifest geweigerd"},
      {"drive-like path",
       {ManifestFile{"c:mods/a.jar", "", 0, "x"}},
       {},
       "Onveilig pad in manifest geweigerd"},
      {"default that climbs out",
       {},
       {ManifestFile{"..\\outside.txt", "", 0, "x"}},
       "Onveilig pad in manifest geweigerd: ..\\outside.txt"},
      {"default with a leading backslash",
       {},
       {ManifestFile{"\\outside.txt", "", 0, "x"}},
       "Onveilig pad in manifest geweigerd: \\outside.txt"},
      {"download fails",
       {ManifestFile{"mods/a.jar", std::string(40, '0'), 1, server.url("/missing")}},
       {},
       server.url("/missing") + ": HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server.requests();
    manifest = Manifest{};
    manifest.files = c.files;
    manifest.defaults = c.defaults;
    auto result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    if (c.name != "download fails") {
      EXPECT_EQ(server.requests(), before);
    }
    EXPECT_TRUE(exists("mods/stale.jar"));
    EXPECT_TRUE(exists("old.txt"));
    EXPECT_EQ(read_text(game / kManagedFilesName), R"(["old.txt"])");
  }
}

// A stopped pass fetches nothing more and cleans nothing up: it may not
// have everything it keeps.
TEST_F(ContentSync, AStoppedPassEndsAndRemovesNothing) {
  write_text(game / "mods/stale.jar", "stale");
  manifest.files = {file("mods/server.jar", "server mod")};
  stop.request_stop();
  auto result = sync();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "gestopt");
  EXPECT_EQ(server.requests(), 0u);
  EXPECT_TRUE(exists("mods/stale.jar"));
  EXPECT_FALSE(exists("mods/server.jar"));
}

TEST_F(ContentSync, VehiclesOnlyWhenPreloaded) {
  manifest.vehicles = {file("vehicles/car.bin", "car")};
  ASSERT_TRUE(sync("hoog", false));
  EXPECT_FALSE(exists("vehicles/car.bin"));
  EXPECT_THAT(reporter.seen(), ElementsAre("mods|ZELK-mods en pack|0/0"));
  EXPECT_EQ(server.requests(), 0u);
}

// Hostile entries in the game folder, each beside canary files outside it:
// the clean-up deletes nothing through them, leaves the entries themselves
// (they are the player's) and never hangs on one.
TEST_F(ContentSync, CleanUpNeverGoesThroughHostileEntries) {
  for (Hostile kind : testkit::kEveryHostile) {
    SCOPED_TRACE(testkit::name_of(kind));
    testkit::TempEnv run_env;
    const fs::path run_game = run_env.root() / "game";
    const Canaries canaries(run_env.root() / "outside");
    // Where a hostile entry stands: inside mods and resourcepacks under names
    // the clean-up looks at, and on the way of managed entries.
    const std::vector<std::string> places = {
        "mods/evil.jar", "mods/sub",      "resourcepacks/rattlemoor-pack-evil.zip",
        "options-dir",   "config/deeper", "gone.txt"};
    make_ours(run_game);
    for (const auto& place : places) testkit::make_hostile(run_game / place, kind, canaries);
    write_text(run_game / "mods/stale.jar", "stale");
    write_text(run_game / "config/gone.toml", "left the manifest");
    // Every managed entry below leads through a hostile entry or names one.
    const paths::GameDir run_dirs = checked_game_dir(run_game);
    ASSERT_TRUE(write_managed_files(
        run_dirs,
        {"options-dir/canary-1.jar", "options-dir/deeper/canary-2.txt", "mods/sub/canary-1.jar",
         "config/deeper/latest-canary.log", "gone.txt", "mods/evil.jar", "config/gone.toml"}));
    manifest.files = {file("mods/server.jar", "server mod")};

    base::Result<void> result;
    run_bounded([&] {
      result = sync_content_files(
          http, game, run_dirs, ContentSyncInput{manifest, "hoog", extra_mods, true}, options, job);
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(canaries.untouched());
    for (const auto& place : places)
      EXPECT_TRUE(testkit::hostile_intact(run_game / place, kind, canaries)) << place;
    // The clean-up still did its work beside them.
    EXPECT_EQ(read_text(run_game / "mods/server.jar"), "server mod");
    EXPECT_FALSE(fs::exists(run_game / "mods/stale.jar"));
    EXPECT_FALSE(fs::exists(run_game / "config/gone.toml"));
    EXPECT_EQ(read_text(run_game / kManagedFilesName), R"(["mods/server.jar"])");
  }
}

// The list itself as a hostile entry: not read (a FIFO never answers, a link
// to /dev/zero never ends), not written through, and nothing is deleted.
TEST_F(ContentSync, HostileManagedFilesListIsLeftAlone) {
  for (Hostile kind : testkit::kEveryHostile) {
    SCOPED_TRACE(testkit::name_of(kind));
    testkit::TempEnv run_env;
    const fs::path run_game = run_env.root() / "game";
    const Canaries canaries(run_env.root() / "outside");
    make_ours(run_game);
    write_text(run_game / "old.txt", "once managed");
    if (kind == Hostile::link_to_outside) {
      // A list the player keeps elsewhere naming a file of the game folder.
      write_text(canaries.folder() / "list.json", R"(["old.txt"])");
      fs::create_symlink(canaries.folder() / "list.json", run_game / kManagedFilesName);
    } else {
      testkit::make_hostile(run_game / kManagedFilesName, kind, canaries);
    }
    manifest.files = {file("mods/server.jar", "server mod")};
    base::Result<void> result;
    run_bounded([&] {
      result =
          sync_content_files(http, game, checked_game_dir(run_game),
                             ContentSyncInput{manifest, "hoog", extra_mods, true}, options, job);
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_text(run_game / "old.txt"), "once managed");
    if (kind == Hostile::link_to_outside) {
      EXPECT_EQ(read_text(canaries.folder() / "list.json"), R"(["old.txt"])");
      EXPECT_TRUE(fs::is_symlink(run_game / kManagedFilesName));
    } else {
      EXPECT_TRUE(testkit::hostile_intact(run_game / kManagedFilesName, kind, canaries));
      EXPECT_TRUE(canaries.untouched());
    }
  }
}

// A player who moved mods and resourcepacks elsewhere and left links in their
// place still gets the whole sync there; but those folders hold the player's
// own files too, so below the links only what the sync placed goes, and only
// while it has the bytes the sync placed. Whatever the managed list or the
// record of placed files names.
TEST_F(ContentSync, BelowLinkedContentFoldersOnlyWhatTheSyncPlacedGoes) {
  const fs::path mods_disk = env.root() / "player/mods";
  const fs::path packs_disk = env.root() / "player/packs";
  const std::map<std::string, std::string> own = {
      {"id_ed25519", "a secret key"},
      {"config", "a file of the player's"},
      {"thesis.tex", "a thesis"},
      {"canary.jar", "a jar of the player's"},
      {"rattlemoor-pack-canary.zip", "a pack of the player's"},
      {"player-choice.jar", "an extra mod"},
      {"deeper/canary.jar", "deeper"},
  };
  for (const fs::path& disk : {mods_disk, packs_disk})
    for (const auto& [name, bytes] : own) write_text(disk / name, bytes);
  fs::create_directories(game);
  fs::create_directory_symlink(mods_disk, game / "mods");
  fs::create_directory_symlink(packs_disk, game / "resourcepacks");

  // A first pass places the server's files through the links.
  manifest.files = {file("mods/old-server.jar", "old server mod"),
                    file("mods/server.jar", "server mod"), file("mods/notes.txt", "notes")};
  manifest.resource_packs = {{"hoog", file("resourcepacks/rattlemoor-pack-1.zip", "pack 1")}};
  ASSERT_TRUE(sync());
  EXPECT_EQ(read_text(mods_disk / "old-server.jar"), "old server mod");
  EXPECT_EQ(read_text(packs_disk / "rattlemoor-pack-1.zip"), "pack 1");
  // The player edits a file the sync placed: it is theirs from now on.
  write_text(mods_disk / "notes.txt", "the player's notes");

  // A list and a record that name the player's files, as a damaged or
  // planted one would; the record's hashes are not those files' bytes.
  std::vector<std::string> listed = {"mods/old-server.jar", "mods/notes.txt"};
  PlacedContent placed = gamedir::read_placed_content(dirs());
  // Whoever planted the links can also write the game folder: a record there,
  // as an older version kept it, with the true hashes of the player's files.
  base::json::Value planted = base::json::Value::object();
  planted["mods/notes.txt"] = crypto::sha1_hex("the player's notes");
  for (const auto& [name, bytes] : own) {
    for (const std::string folder : {"mods/", "resourcepacks/"}) {
      listed.push_back(folder + name);
      placed[folder + name] = gamedir::PlacedFile{crypto::sha1_hex("not the player's " + bytes)};
      planted[folder + name] = crypto::sha1_hex(bytes);
    }
  }
  ASSERT_TRUE(write_managed_files(dirs(), listed));
  ASSERT_TRUE(gamedir::update_placed_content(dirs(), [&](PlacedContent& r) { r = placed; }));
  const std::string planted_text = base::json::write(planted);
  write_text(game / "placed-content.json", planted_text);

  // The next manifest drops the old mod and the notes and changes the pack.
  manifest.files = {file("mods/server.jar", "server mod")};
  manifest.resource_packs = {{"hoog", file("resourcepacks/rattlemoor-pack-2.zip", "pack 2")}};
  ASSERT_TRUE(sync());

  for (const fs::path& disk : {mods_disk, packs_disk})
    for (const auto& [name, bytes] : own) EXPECT_EQ(read_text(disk / name), bytes) << disk / name;
  EXPECT_TRUE(fs::is_symlink(game / "mods"));
  EXPECT_TRUE(fs::is_symlink(game / "resourcepacks"));
  EXPECT_EQ(read_text(mods_disk / "server.jar"), "server mod");
  EXPECT_FALSE(fs::exists(mods_disk / "old-server.jar"));
  EXPECT_EQ(read_text(mods_disk / "notes.txt"), "the player's notes");
  EXPECT_EQ(read_text(packs_disk / "rattlemoor-pack-2.zip"), "pack 2");
  EXPECT_FALSE(fs::exists(packs_disk / "rattlemoor-pack-1.zip"));
  // The record keeps what is still wanted, and the extra mod's entry, which
  // is the extras sync's to keep (the bytes it names are not the player's).
  EXPECT_EQ(hashes(gamedir::read_placed_content(dirs())),
            (std::map<std::string, std::string>{
                {"mods/player-choice.jar", crypto::sha1_hex("not the player's an extra mod")},
                {"mods/server.jar", crypto::sha1_hex("server mod")},
                {"resourcepacks/rattlemoor-pack-2.zip", crypto::sha1_hex("pack 2")}}));
  // The game folder's record was neither read nor rewritten.
  EXPECT_EQ(read_text(game / "placed-content.json"), planted_text);
}

TEST(ManagedFiles, LenientReading) {
  testkit::TempEnv env;
  const fs::path game = env.root() / "game";
  const paths::GameDir dir = checked_game_dir(game);
  const std::pair<const char*, bool> cases[] = {
      {R"(["a","b"])", true}, {"[]", true}, {R"(["a",1])", false}, {"{}", false}, {"[", false}};
  for (const auto& [text, readable] : cases) {
    write_text(game / kManagedFilesName, text);
    EXPECT_EQ(read_managed_files(dir).has_value(), readable) << text;
  }
  fs::remove(game / kManagedFilesName);
  EXPECT_FALSE(read_managed_files(dir));
  ASSERT_TRUE(write_managed_files(dir, {}));
  EXPECT_EQ(read_text(game / kManagedFilesName), "[]");
  ASSERT_TRUE(write_managed_files(dir, {"a \"q\"", "b/c"}));
  EXPECT_EQ(read_text(game / kManagedFilesName), R"(["a \"q\"","b/c"])");
}

}  // namespace
}  // namespace install
