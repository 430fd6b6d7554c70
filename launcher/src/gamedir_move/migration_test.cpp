/*
 * Runs the one-time migration and move_entry on real folders in a temporary environment, and
 * checks what they leave behind: files, log lines and saved settings. The migration tests lay out
 * old files and settings in a Layout first and then call prepare_game_dir, which reads the
 * settings through current_settings once it holds the lock. Tests that need a second file system
 * keep the old files in a ShmFolder and skip themselves when that is on the same device. The
 * markers tie the runs together: what one run writes decides what the next one does.
 */
#include "launcher/src/gamedir_move/migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/crypto/crypto.h"
#include "base/json/json.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/placed_record.h"
#include "launcher/src/gamedir_move/move_test_support.h"
#include "launcher/src/settings_file/settings.h"

namespace gamedir_move {
namespace {

namespace fs = std::filesystem;
using test_support::launcher_log;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::holds_throughout;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// The settings as they are when the migration asks.
settings_file::Settings current_settings() { return settings_file::load_settings(); }

// The folders of one test: its own HOME and XDG folders, the data folder and
// the default game folder.
struct Layout {
  // Declared first, since the paths below are worked out from it when a Layout is made.
  TempEnv env;
  // The launcher's data folder: settings, launcher.json, the adopted flag and the oldest game
  // sub-folders lie here.
  fs::path data = env.data_home() / "ZELK RP";
  // Where the game folder ends up as long as the settings name no client_dir.
  fs::path game = env.data_home() / ".zelk";

  // Saves a fresh Settings object, so anything saved earlier, such as a client_dir, is lost. A
  // failed ASSERT here leaves only this method; the test itself goes on.
  void set_old_game_dir(const std::string& value) {
    settings_file::Settings s;
    s.game_dir = value;
    ASSERT_TRUE(settings_file::save_settings_file(s));
  }
  // Must be called before the run, which loads this file at its very end to decide about the
  // official profiles.
  void allow_official(bool allowed) {
    write_text(data / "launcher.json",
               std::string("{\"configVersion\": 2, \"allowOfficialLauncher\": ") +
                   (allowed ? "true" : "false") + "}");
  }
  fs::path profiles() const { return env.home() / ".minecraft/launcher_profiles.json"; }
};

TEST(Migration, FreshInstallGetsBothMarkers) {
  Layout l;
  // A profiles file without our entry: the run does look at it, as launcher.json is not there to
  // allow the official launcher.
  write_text(l.profiles(), R"({"profiles": {"other": {}}})");
  async::Mutex lock;
  EXPECT_EQ(prepare_game_dir(lock, current_settings)->root(), l.game);
  EXPECT_EQ(read_text(l.game / ".tavenmoor-migrated"), "1\n");
  const std::string readme = read_text(l.game / ".tavenmoor-dir");
  // Spelled out instead of taken from kReadmeText, so a change to that constant shows up here.
  EXPECT_EQ(readme,
            "ZELK-map: hier staat alles van de ZELK Client. Start het spel via de ZELK RP "
            "Launcher.\n");
  EXPECT_EQ(readme.size(), 87u);
  // The summary line is logged only when at least one entry moved.
  EXPECT_THAT(launcher_log(), Not(HasSubstr("verhuisd")));
  // Read, but without our profile nothing is rewritten.
  EXPECT_EQ(read_text(l.profiles()), R"({"profiles": {"other": {}}})");
  EXPECT_FALSE(fs::exists(l.profiles().string() + ".tavenmoor-backup"));
  EXPECT_TRUE(lock.try_lock());  // released
}

TEST(Migration, OldLayoutInsideTheDataFolder) {
  Layout l;
  write_text(l.data / "versions/old.json", "oud");
  // move_entry looks at the top name only and never merges folders, so old.json stays behind
  // although no file of that name is in the way.
  write_text(l.game / "versions/new.json", "nieuw");  // taken: stays behind
  write_text(l.data / "libraries/lib.jar", "lib");
  write_text(l.data / "assets/index.json", "assets");
  write_text(l.data / "game/saves/wereld/level.dat", "wereld");
  write_text(l.data / "game/options.txt", "fov:70\n");
  write_text(l.data / "laatste-start.log", "log");
  async::Mutex lock;
  EXPECT_EQ(prepare_game_dir(lock, current_settings)->root(), l.game);

  EXPECT_EQ(read_text(l.data / "versions/old.json"), "oud");
  EXPECT_EQ(read_text(l.game / "versions/new.json"), "nieuw");
  EXPECT_FALSE(fs::exists(l.game / "versions/old.json"));
  EXPECT_EQ(read_text(l.game / "libraries/lib.jar"), "lib");
  EXPECT_EQ(read_text(l.game / "assets/index.json"), "assets");
  EXPECT_EQ(read_text(l.game / "saves/wereld/level.dat"), "wereld");
  EXPECT_EQ(read_text(l.game / "options.txt"), "fov:70\n");
  EXPECT_EQ(read_text(l.game / "laatste-start.log"), "log");
  // The folder goes by rmdir, which succeeds only because both saves and options.txt found their
  // names free.
  EXPECT_FALSE(fs::exists(l.data / "game"));  // emptied, then removed
  EXPECT_FALSE(fs::exists(l.data / "laatste-start.log"));
  // The four are libraries, assets, saves and options.txt. The versions folder was left, and the
  // log file moves without being counted.
  EXPECT_THAT(launcher_log(), HasSubstr("] 4 onderdelen verhuisd naar " + l.game.string() + "\n"));
  EXPECT_TRUE(fs::exists(l.game / ".tavenmoor-migrated"));
}

TEST(Migration, OldSettingFolderKeepsWhatIsTakenAndIsCleared) {
  Layout l;
  const fs::path old = l.env.root() / "oude spelmap";
  write_text(old / "options.txt", "oud");
  write_text(old / "screenshots/a.png", "png");
  write_text(old / "servers.dat", "servers");
  write_text(l.game / "options.txt", "nieuw");
  // The blanks around the path are trimmed before it is used as a folder.
  l.set_old_game_dir("  " + old.string() + " ");
  async::Mutex lock;
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));

  EXPECT_EQ(read_text(l.game / "options.txt"), "nieuw");
  EXPECT_EQ(read_text(old / "options.txt"), "oud");
  EXPECT_EQ(read_text(l.game / "screenshots/a.png"), "png");
  EXPECT_EQ(read_text(l.game / "servers.dat"), "servers");
  // The options.txt that stayed makes rmdir fail, and that failure is ignored.
  EXPECT_TRUE(fs::exists(old));  // not empty
  // Counts screenshots and servers.dat; a folder counts as one, whatever it holds.
  EXPECT_THAT(launcher_log(), HasSubstr("] 2 onderdelen verhuisd naar "));
  // A taken name is no failure, so the run still ends as done and drops the setting.
  EXPECT_EQ(settings_file::load_settings().game_dir, "");
}

// Old settings that name a folder holding far more than the game: its
// entries stay, the run still ends done and the setting is cleared.
TEST(Migration, FoldersThatHoldTheGameFolderAreNotEmptied) {
  // The folder is given as a function, because its path is known only once the case has its own
  // Layout. The reason is the tail of the expected log line.
  struct Case {
    const char* name;
    fs::path (*old)(const Layout&);
    const char* reason;
  };
  // The order of the checks in reason_to_leave shows here: home and the data home hold the game
  // folder, and that is found before they are recognised as personal folders. The config home
  // holds neither the game folder nor the data folder, so it gets as far as the personal-folder
  // check.
  const Case cases[] = {
      {"the roaming folder", [](const Layout& l) { return l.env.data_home(); },
       "de ZELK-map ligt erin"},
      {"home", [](const Layout& l) { return l.env.home(); }, "de ZELK-map ligt erin"},
      {"the config home", [](const Layout& l) { return l.env.config_home(); },
       "het is een persoonlijke hoofdmap"},
      {"the parent of the data folder only",
       [](const Layout& l) {
         // The game folder elsewhere; the old folder holds the data folder.
         settings_file::Settings s = settings_file::load_settings();
         // Moves the game folder out of the data home; otherwise the first reason would hide the
         // one that this case is after.
         s.client_dir = (l.env.root() / "spel").string();
         (void)settings_file::save_settings_file(s);
         return l.env.data_home();
       },
       "de launchermap ligt erin"},
      {"inside the game folder", [](const Layout& l) { return l.game / "oud"; },
       "ze ligt in de ZELK-map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l;
    const fs::path old = c.old(l);
    write_text(old / "eigen-bestand.txt", "van de speler");
    // Loaded and changed rather than built anew, since the case's own function may have just saved
    // a client_dir.
    settings_file::Settings s = settings_file::load_settings();
    s.game_dir = old.string();
    ASSERT_TRUE(settings_file::save_settings_file(s));
    // Resolved from the saved settings, as one case plays in another folder than the default.
    const fs::path game = gamedir::resolve_game_dir();

    async::Mutex lock;
    EXPECT_EQ(prepare_game_dir(lock, current_settings)->root(), game);
    EXPECT_EQ(read_text(old / "eigen-bestand.txt"), "van de speler");
    EXPECT_FALSE(fs::exists(game / "eigen-bestand.txt"));
    // Had the data home been emptied, the data folder with these settings would have gone along.
    EXPECT_TRUE(fs::exists(l.data / "settings.json"));
    EXPECT_THAT(launcher_log(),
                HasSubstr("] oude spelmap " + old.string() + " niet verhuisd: " + c.reason));
    // Leaving a folder alone is a finished run, not one to try again: the marker is written and
    // the setting cleared.
    EXPECT_EQ(read_text(game / ".tavenmoor-migrated"), "1\n");
    EXPECT_EQ(settings_file::load_settings().game_dir, "");
  }
}

TEST(Migration, OldSettingEqualToTheGameFolder) {
  Layout l;
  write_text(l.game / "options.txt", "x");
  // The trailing slash adds no component, so same_path sees one folder and the whole step is
  // skipped without a word. Compared as plain text, it would go on to reason_to_leave and log that
  // the game folder lies inside.
  l.set_old_game_dir(l.game.string() + "/");
  async::Mutex lock;
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_EQ(read_text(l.game / "options.txt"), "x");
  EXPECT_THAT(launcher_log(), Not(HasSubstr("niet verhuisd")));
  EXPECT_EQ(settings_file::load_settings().game_dir, "");
}

// A game folder that may not be one (any more) is refused before anything
// is written into it, and the start-up run says why in the log.
TEST(Migration, RefusedGameFolderGetsNothingWritten) {
  // Only root may give a folder away, and the refusal depends on an owner other than the user who
  // runs the launcher.
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a folder to another user needs root (chown); run the tests as root "
                    "to cover it";
  Layout l;
  const fs::path game = l.env.root() / "spel";
  fs::create_directories(game);
  ASSERT_EQ(::chown(game.c_str(), 65534, 65534), 0);
  settings_file::Settings s;
  s.client_dir = game.string();
  ASSERT_TRUE(settings_file::save_settings_file(s));
  async::Mutex lock;
  auto prepared = prepare_game_dir(lock, current_settings);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().kind(), base::ErrorKind::no_access);
  EXPECT_EQ(prepared.error().text(),
            gamedir::game_dir_refusal(gamedir::FolderProblem::not_ours, game).text());
  // The folder is judged before claim_game_dir runs, so not even the made marker gets in.
  EXPECT_TRUE(fs::is_empty(game));
  // Uses the same lock again, which also shows that the refused run let go of it.
  migrate_game_folder(lock, current_settings);
  EXPECT_TRUE(fs::is_empty(game));
  EXPECT_THAT(launcher_log(), HasSubstr("] ZELK-map niet gebruikt: De ZELK-map " + game.string() +
                                        " is van een andere gebruiker"));
}

// The marker goes into a folder the launcher makes or finds empty, never into
// one with the player's files. A folder an older version played in is taken
// as made on the first look only, and only when the data folder holds the
// record of what it placed there: a list of managed files or a migration
// marker in the folder itself proves nothing (anyone may plant one).
TEST(Migration, MarksWhatTheLauncherMayKnowItMade) {
  // Points client_dir at the folder and runs the migration once. The ASSERTs leave only this
  // lambda, so the checks after a call still run.
  const auto play_in = [](async::Mutex& lock, const fs::path& game) {
    settings_file::Settings s = settings_file::load_settings();
    s.client_dir = game.string();
    ASSERT_TRUE(settings_file::save_settings_file(s));
    auto prepared = prepare_game_dir(lock, current_settings);
    ASSERT_TRUE(prepared) << prepared.error();
    // Makes sure that the marker is later looked for in the folder that was really prepared.
    ASSERT_EQ(prepared->root(), game);
  };
  const auto marked = [](const fs::path& game) { return fs::exists(game / gamedir::kMadeMarker); };
  // Here made is whether the folder must carry kMadeMarker after one run; arrange fills the folder
  // before that run.
  struct Case {
    const char* name;
    void (*arrange)(const Layout& l, const fs::path& game);
    bool made;
  };
  const Case cases[] = {
      {"the data folder's record of an older version's files",
       [](const Layout& l, const fs::path& game) {
         // The record lies in the data folder and maps each placed file to the SHA-1 of its
         // contents, so the hash is taken from the same text as the file.
         write_text(game / "mods/server.jar", "jar");
         write_text(gamedir::placed_content_file(l.data, game),
                    R"({"mods/server.jar":")" + crypto::sha1_hex("jar") + R"("})");
       },
       true},
      {"a planted list of managed files",
       [](const Layout&, const fs::path& game) {
         write_text(game / "managed-files.json", "[]");
         write_text(game / "mods/own.jar", "the player's");
       },
       false},
      {"a planted migration marker",
       [](const Layout&, const fs::path& game) {
         // The claim comes before the look at the migration marker, so this folder is judged too,
         // although the run then returns early.
         write_text(game / ".tavenmoor-migrated", "1\n");
         write_text(game / "mods/own.jar", "the player's");
       },
       false},
      {"the player's own folder",
       [](const Layout&, const fs::path& game) { write_text(game / "brief.txt", "hallo"); }, false},
      {"a new folder", [](const Layout&, const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The adopted flag lives in the data folder. With a Layout shared by the cases, only the first
    // of them would be a first look.
    Layout l;
    async::Mutex lock;
    const fs::path game = l.env.root() / "spel";
    c.arrange(l, game);
    play_in(lock, game);
    EXPECT_EQ(marked(game), c.made);
    // Written whatever the verdict was, as the look itself is what happens only once.
    EXPECT_EQ(read_text(l.data / "game-folder-adopted"), "1\n");
  }
  // After the first look, a record is no reason any more.
  Layout l;
  async::Mutex lock;
  // This run uses up the first look: it writes the flag while preparing a folder that has no
  // record.
  play_in(lock, l.env.root() / "eerste");
  const fs::path later = l.env.root() / "later";
  // Relies on the record case being first in the table. The same files that earned a marker above
  // must now earn none, because the folder is not empty and the flag is there.
  cases[0].arrange(l, later);
  play_in(lock, later);
  EXPECT_FALSE(marked(later));
}

TEST(Migration, MarkerMakesLaterRunsAQuickCheck) {
  Layout l;
  async::Mutex lock;
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  write_text(l.game / ".tavenmoor-dir", "eigen tekst");
  // A due migration would move this folder, as nothing in the game folder has its name. That it
  // stays shows that the second run stopped at the marker.
  write_text(l.data / "libraries/late.jar", "later");
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_EQ(read_text(l.game / ".tavenmoor-dir"), "eigen tekst");
  EXPECT_TRUE(fs::exists(l.data / "libraries/late.jar"));
  EXPECT_FALSE(fs::exists(l.game / "libraries"));
}

TEST(Migration, PutOffWhileTheGameRunsFromTheOldFolder) {
  Layout l;
  // No old setting is saved, so the data folder's own "game" counts as the old folder.
  write_text(l.data / "game/options.txt", "oud");
  {
    // Lives only in this block, so that the second run below finds no game running from the old
    // folder.
    test_support::FakeGame game(l.env.root(), l.data / "game");
    ASSERT_TRUE(game.running());
    async::Mutex lock;
    // Putting the move off is no refusal: the caller still gets the game folder to work with.
    EXPECT_TRUE(prepare_game_dir(lock, current_settings));
    EXPECT_THAT(launcher_log(),
                HasSubstr("] verhuizen naar de ZELK-map uitgesteld: het spel draait nog uit de "
                          "oude map\n"));
    // Without the marker the next run starts over, which is what moves options.txt further down.
    EXPECT_FALSE(fs::exists(l.game / ".tavenmoor-migrated"));
    EXPECT_EQ(read_text(l.data / "game/options.txt"), "oud");
  }
  async::Mutex lock;
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_EQ(read_text(l.game / "options.txt"), "oud");
  EXPECT_TRUE(fs::exists(l.game / ".tavenmoor-migrated"));
}

TEST(Migration, AGameFolderThatCannotBeMadeIsRefused) {
  Layout l;
  // A file has its name: the run says so, and nothing moves or is marked.
  write_text(l.game, "geen map");
  write_text(l.data / "versions/old.json", "oud");
  async::Mutex lock;
  // Opening the game folder comes before everything else in the run, so the error returns while
  // versions is still untouched.
  auto prepared = prepare_game_dir(lock, current_settings);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), base::not_a_folder_error(l.game));
  EXPECT_EQ(read_text(l.game), "geen map");
  EXPECT_EQ(read_text(l.data / "versions/old.json"), "oud");
}

TEST(Migration, RunsTakeTurnsOnTheLock) {
  Layout l;
  write_text(l.data / "game/options.txt", "oud");
  async::Mutex lock;
  // Taken before the threads start, so neither of them can slip through ahead of the check.
  lock.lock();
  // Atomic, as two threads raise it while the test thread reads it.
  std::atomic<int> done{0};
  std::thread first([&] {
    EXPECT_TRUE(prepare_game_dir(lock, current_settings));
    ++done;
  });
  // Goes through the start-up entry, so both ways in are shown to wait for the same lock.
  std::thread second([&] {
    migrate_game_folder(lock, current_settings);
    ++done;
  });
  // Neither moves anything while someone else holds the lock.
  EXPECT_TRUE(holds_throughout([&] { return done == 0 && !fs::exists(l.game); },
                               std::chrono::milliseconds(200)));
  // Now one thread gets the lock and migrates. The other enters after it, finds the marker and
  // returns without moving anything.
  lock.unlock();
  first.join();
  second.join();
  EXPECT_EQ(read_text(l.game / "options.txt"), "oud");
  const std::string log = launcher_log();
  const std::string line = "1 onderdelen verhuisd";
  ASSERT_THAT(log, HasSubstr(line));
  // The first and the last match are at the same place, so the line occurs once. The one entry it
  // counts is options.txt.
  EXPECT_EQ(log.find(line), log.rfind(line));  // moved once
}

TEST(Migration, OurProfileLeavesTheOfficialFiles) {
  // Both settings get the same files, so the difference in outcome comes from
  // allowOfficialLauncher alone.
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    Layout l;
    l.allow_official(allowed);
    // The entry "tavenmoor" is the one to go; "b" stands for a profile of the player's that must
    // survive.
    const std::string before = R"({"profiles": {"tavenmoor": {"name": "ZELK"}, "b": {}}})";
    write_text(l.profiles(), before);
    const fs::path store = l.env.home() /
                           ".var/app/com.mojang.Minecraft/.minecraft/"
                           "launcher_profiles_microsoft_store.json";
    write_text(store, before);
    async::Mutex lock;
    // The profiles are handled after the migration marker is written, so this happens in the run
    // that completes the migration and not in later ones.
    EXPECT_TRUE(prepare_game_dir(lock, current_settings));
    for (const fs::path& file : {l.profiles(), store}) {
      if (allowed) {
        // Byte for byte the same: with permission the files are not even rewritten in another
        // layout.
        EXPECT_EQ(read_text(file), before);
        continue;
      }
      // The rewritten file is indented by two spaces and has no newline at its end.
      EXPECT_EQ(read_text(file), "{\n  \"profiles\": {\n    \"b\": {}\n  }\n}");
      // The backup holds the text as it was, so the removed profile can still be found there.
      EXPECT_EQ(read_text(file.string() + ".tavenmoor-backup"), before);
      EXPECT_THAT(launcher_log(),
                  HasSubstr("] ZELK-profiel verwijderd uit " + file.string() + "\n"));
    }
  }
}

TEST(MoveEntry, RenameOrLeave) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  write_text(env.root() / "a/file.txt", "a");
  write_text(game / "b/taken", "b");
  write_text(env.root() / "bron", "bron");
  const paths::GameDir checked = gamedir::test_support::checked_game_dir(game);
  // The target exists in any form, a dangling link too: left where it is.
  fs::create_symlink(env.root() / "nergens", game / "b/link");
  // Comparing with false also rules out an error: the call has to succeed and report that nothing
  // moved.
  EXPECT_EQ(move_entry(env.root() / "bron", checked.below("b/taken")), false);
  // The status is that of the link itself. Following it would report nothing there, as its target
  // does not exist.
  EXPECT_EQ(move_entry(env.root() / "bron", checked.below("b/link")), false);
  EXPECT_EQ(read_text(env.root() / "bron"), "bron");
  // Missing parents are made.
  EXPECT_EQ(move_entry(env.root() / "a", checked.below("c/d/a")), true);
  // Both c and d were absent; the folder then arrives whole, with its contents.
  EXPECT_EQ(read_text(game / "c/d/a/file.txt"), "a");
  EXPECT_FALSE(fs::exists(env.root() / "a"));
  // The parent cannot be made: a file, or a link, in its way.
  write_text(game / "los", "a file");
  // The link leads to a real folder, and still no step may go through it: otherwise x/y would be
  // made outside the game folder.
  fs::create_directory_symlink(env.root(), game / "naar-buiten");
  for (const char* way : {"los", "naar-buiten"}) {
    auto blocked = move_entry(env.root() / "bron", checked.below(std::string(way) + "/x/y"));
    ASSERT_FALSE(blocked);
    // The error names the step that is in the way, not the full target below it.
    EXPECT_EQ(blocked.error(), base::not_a_folder_error(game / way));
  }
  EXPECT_EQ(read_text(env.root() / "bron"), "bron");
}

// Across file systems an entry that is not a folder or a file moves as what
// it is: a link as a link (never what it names), and a pipe or a link to a
// device never holds the move or fills the disk.
TEST(MoveEntry, AcrossFileSystemsLinksStayLinksAndPipesStay) {
  TempEnv env;
  test_support::ShmFolder shm;
  // On one device the rename would succeed and the copying would never be reached.
  if (!shm.other_device(env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
  write_text(env.root() / "elders/van-de-speler.txt", "blijft");
  fs::create_directories(shm.path());
  fs::create_symlink(env.root() / "elders", shm.path() / "map-link");
  // Copying what this link names would never end, so the test finishes only if the link itself is
  // copied.
  fs::create_symlink("/dev/zero", shm.path() / "nul");
  // Opening a pipe to read waits for a writer, and here there is none; the mover has to leave it
  // by its type.
  ASSERT_EQ(::mkfifo((shm.path() / "pijp").c_str(), 0600), 0);

  EXPECT_EQ(
      move_entry(shm.path() / "map-link",
                 gamedir::test_support::checked_game_dir(env.root() / "spel").below("map-link")),
      true);
  EXPECT_TRUE(fs::is_symlink(env.root() / "spel/map-link"));
  EXPECT_EQ(fs::read_symlink(env.root() / "spel/map-link"), env.root() / "elders");
  // symlink_status looks at the link itself. A plain exists would follow it to a folder that is
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(shm.path() / "map-link")));
  EXPECT_EQ(move_entry(shm.path() / "nul",
                       gamedir::test_support::checked_game_dir(env.root() / "spel").below("nul")),
            true);
  EXPECT_EQ(fs::read_symlink(env.root() / "spel/nul"), "/dev/zero");
  // False and not an error, so a pipe in an old folder does not stop the rest of the migration.
  EXPECT_EQ(move_entry(shm.path() / "pijp",
                       gamedir::test_support::checked_game_dir(env.root() / "spel").below("pijp")),
            false);
  EXPECT_TRUE(fs::is_fifo(shm.path() / "pijp"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.root() / "spel/pijp")));
  // Removing the source took away the link only and not the files behind it.
  EXPECT_EQ(read_text(env.root() / "elders/van-de-speler.txt"), "blijft");
}

TEST(MoveEntry, AcrossFileSystems) {
  TempEnv env;
  test_support::ShmFolder shm;
  if (!shm.other_device(env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
  write_text(shm.path() / "map/sub/a.txt", "a");
  write_text(shm.path() / "los.txt", "los");
  EXPECT_EQ(move_entry(shm.path() / "map",
                       gamedir::test_support::checked_game_dir(env.root() / "spel").below("map")),
            true);
  EXPECT_EQ(
      move_entry(shm.path() / "los.txt",
                 gamedir::test_support::checked_game_dir(env.root() / "spel").below("los.txt")),
      true);
  EXPECT_EQ(read_text(env.root() / "spel/map/sub/a.txt"), "a");
  EXPECT_EQ(read_text(env.root() / "spel/los.txt"), "los");
  // After a copy the source is removed in a separate step, unlike a rename, where it goes by
  // itself.
  EXPECT_FALSE(fs::exists(shm.path() / "map"));
  EXPECT_FALSE(fs::exists(shm.path() / "los.txt"));

  // A copy that fails half-way: what was made of the target goes, the
  // source stays whole.
  write_text(shm.path() / "kapot/a.txt", "a");
  // Puts something into the folder that the copy must fail on, next to a file that could be
  // copied.
  ASSERT_TRUE(test_support::make_uncopyable(shm.path() / "kapot/apparaat"));
  auto failed =
      move_entry(shm.path() / "kapot",
                 gamedir::test_support::checked_game_dir(env.root() / "spel").below("kapot"));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text(),
              ::testing::StartsWith((shm.path() / "kapot").string() + " kopiëren mislukt: "));
  EXPECT_FALSE(fs::exists(env.root() / "spel/kapot"));
  // The source is removed only after the whole copy has succeeded, so a failure costs the player
  // nothing.
  EXPECT_EQ(read_text(shm.path() / "kapot/a.txt"), "a");
}

TEST(Migration, OldFolderOnAnotherFileSystem) {
  Layout l;
  test_support::ShmFolder shm;
  if (!shm.other_device(l.env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
  const fs::path old = shm.path() / "oud";
  write_text(old / "saves/w/level.dat", "wereld");
  write_text(old / "options.txt", "opties");
  l.set_old_game_dir(old.string());
  async::Mutex lock;
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_EQ(read_text(l.game / "saves/w/level.dat"), "wereld");
  EXPECT_EQ(read_text(l.game / "options.txt"), "opties");
  // Each entry was copied and then removed, which left the folder empty for the closing rmdir.
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(l.game / ".tavenmoor-migrated"));
}

TEST(Migration, FailedCopyIsTriedAgainNextRun) {
  Layout l;
  test_support::ShmFolder shm;
  if (!shm.other_device(l.env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
  const fs::path old = shm.path() / "oud";
  write_text(old / "saves/w/level.dat", "wereld");
  // Lies inside saves, so it is the copy of that whole entry that fails.
  ASSERT_TRUE(test_support::make_uncopyable(old / "saves/apparaat"));
  l.set_old_game_dir(old.string());
  async::Mutex lock;
  // A failed migration is logged but does not fail the call, so the launcher can go on with the
  // game folder.
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_THAT(launcher_log(), HasSubstr("] verhuizen naar de ZELK-map mislukt (volgende start "
                                        "opnieuw): " +
                                        (old / "saves").string() + " kopiëren mislukt: "));
  // Matters for the retry: a half-made saves would count as a taken name, and the next run would
  // leave the old saves behind for good.
  EXPECT_FALSE(fs::exists(l.game / "saves"));
  EXPECT_FALSE(fs::exists(l.game / ".tavenmoor-migrated"));
  // The setting must outlive the failure, as it is the only thing that tells the next run where
  // the old folder is.
  EXPECT_EQ(settings_file::load_settings().game_dir, old.string());

  fs::remove(old / "saves/apparaat");
  // With the obstacle gone the same call now runs to its end and writes the marker.
  EXPECT_TRUE(prepare_game_dir(lock, current_settings));
  EXPECT_EQ(read_text(l.game / "saves/w/level.dat"), "wereld");
  EXPECT_TRUE(fs::exists(l.game / ".tavenmoor-migrated"));
}

}  // namespace
}  // namespace gamedir_move
