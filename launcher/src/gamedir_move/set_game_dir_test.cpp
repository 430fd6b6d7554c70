/*
 * Runs set_game_dir on real files in a temporary environment and judges it by the answer, the
 * folders on disk and the saved setting. Player builds the starting state, and its move() reads
 * the settings from disk on each call, so successive moves in one test continue from what the
 * previous one saved. The refusals share a table in which each row gets a Player of its own; the
 * later tests cover moves by rename and by copy, switches that leave the files behind, and
 * failures half-way. Copy tests need /dev/shm on another file system and ownership tests need
 * root; without those they are skipped with a message.
 */
#include "launcher/src/gamedir_move/set_game_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <mutex>

#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/game/own_games.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/move_test_support.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/settings_file/settings.h"

namespace gamedir_move {
namespace {

namespace fs = std::filesystem;

// Shared by GTEST_SKIP, which ends a whole test, and by the single row of Refusals that is passed
// over while the others still run.
constexpr std::string_view kNeedsRoot =
    "giving a folder to another user needs root (chown); run the tests as root to cover it";
using test_support::inode_of;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// One player's launcher: the default game folder with a world and a mod in
// it, and the locks a move respects.
struct Player {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // two paths below are computed from it. It is also destroyed last.
  TempEnv env;
  fs::path game = env.data_home() / ".zelk";
  // Not created by the constructor, so its absence after a call shows that no setting was saved.
  fs::path settings_file = env.data_home() / "ZELK RP/settings.json";
  // set_game_dir only tries this lock and answers busy when it is taken, while it waits for
  // game_folder_lock. A test that held the latter across move() would hang.
  async::Mutex install_lock;
  async::Mutex game_folder_lock;
  // Read through the lambda in guards() at the moment of the call, so a test may set it at any
  // time before move().
  bool starting = false;

  // Fills the default game folder, so it exists and is not empty in every test. The jar is 2 *
  // 1048576 bytes, which is why the storage figures of a folder with these files give mods_mb as
  // exactly 2.0.
  Player() {
    write_text(game / "saves/wereld/level.dat", "wereld");
    write_text(game / "mods/a.jar", std::string(2 * 1048576, 'm'));
  }
  MoveGuards guards() {
    // Filled by position, and both locks have the same type: swapping them would still compile,
    // but would make a running install something to wait for. The result holds references and
    // `this`, so it may not outlive the Player.
    return {install_lock, game_folder_lock, [this] { return starting; }};
  }
  // Calls set_game_dir the way a caller with fresh settings would: the current folder is whatever
  // settings.json names now. After a successful move to "elders", the next call therefore starts
  // from "elders". An empty path stands for the default folder.
  base::Result<storage::StorageInfo> move(const std::string& path, bool files) {
    const settings_file::Settings s = settings_file::load_settings();
    return set_game_dir(path, files, s, gamedir::resolve_game_dir(s), guards());
  }
  // settings.json cannot be written: a folder has its name.
  void break_settings_file() { fs::create_directories(settings_file); }
  // Checks one file by content and the large one by size alone. fs::file_size throws when the file
  // is not there, which GoogleTest reports as a failure of the test.
  void expect_files_in(const fs::path& folder) const {
    EXPECT_EQ(read_text(folder / "saves/wereld/level.dat"), "wereld") << folder;
    EXPECT_EQ(fs::file_size(folder / "mods/a.jar"), 2u * 1048576) << folder;
  }
};

// Each row prepares a Player, asks for one folder and expects a refusal with an exact sentence,
// kind and reason. The checks after the call are the same for every row: the old folder keeps its
// files and no setting is written.
TEST(SetGameDir, Refusals) {
  // The placeholders stand for paths that differ per Player. They are filled in by the loop below,
  // after the row's Player exists.
  const std::string kInstead =
      ", maar een map alleen voor het spel, bijvoorbeeld {home}/Spellen/.zelk.";
  const std::string kHome = "Kies niet je thuismap ({home})" + kInstead;
  // `arrange` gets the Player by reference because a row may have to make folders or links, change
  // the environment or take a lock before it can name its path. Rows that leave out the last two
  // members expect an invalid choice and need no root.
  struct Case {
    const char* name;
    std::function<std::string(Player&)> arrange;  // gives the path
    bool move_files;
    std::string error;
    // A folder that may not be chosen is invalid; a moment that does not suit, busy.
    base::ErrorKind kind = base::ErrorKind::invalid;
    // Giving a folder to another user needs root.
    bool needs_root = false;
  };
  // Folder rows mostly use move_files as false where the answer does not depend on it, since
  // set_game_dir judges the chosen folder before it looks at the flag. The last row gets past
  // those checks and fails in making the folder: one name of 300 letters is over the usual Linux
  // limit of 255 bytes.
  const Case cases[] = {
      {"relative", [](Player&) { return "Spellen/.zelk"; }, true, std::string(kRelativeFolderText)},
      {"official folder", [](Player& p) { return (p.env.home() / ".minecraft/").string(); }, false,
       std::string(kMinecraftFolderText)},
      {"any .minecraft", [](Player& p) { return (p.env.root() / "x/.MineCraft").string(); }, false,
       std::string(kMinecraftFolderText)},
      {"inside", [](Player& p) { return (p.game / "nieuw").string(); }, true,
       std::string(kInsideCurrentText)},
      {"inside, spelled otherwise",
       [](Player& p) { return p.env.root().string() + "/x/../home/.local/share//.zelk/nieuw"; },
       true, std::string(kInsideCurrentText)},
      {"inside through a link",
       [](Player& p) {
         // The path asked for shares no prefix with the game folder, and "nieuw" does not exist.
         // Only following the link in the part that does exist shows that it would lie inside the
         // current folder.
         fs::create_directory_symlink(p.game, p.env.root() / "snelkoppeling");
         return (p.env.root() / "snelkoppeling/nieuw").string();
       },
       false, std::string(kInsideCurrentText)},
      // A folder of the player's own is named, with where to go instead.
      {"home", [](Player& p) { return p.env.home().string(); }, false, kHome},
      {"home through a link",
       [](Player& p) {
         // Spelled as an ordinary folder beside home. The sentence still names the home folder
         // itself, because the folder is judged by where the link leads.
         fs::create_directory_symlink(p.env.home(), p.env.root() / "thuis");
         return (p.env.root() / "thuis").string();
       },
       false, kHome},
      {"home behind a folder that is not there",
       [](Player& p) { return (p.env.home() / "weg/y/../..").string(); }, false, kHome},
      {"link to the official launcher's folder",
       [](Player& p) {
         // Gives the link a real folder to lead to. The link's own name, "spel", passes the check
         // on the spelling, so the refusal has to come from the folder behind it.
         write_text(p.env.home() / ".minecraft/mods/eigen.jar", "van de speler");
         fs::create_directory_symlink(p.env.home() / ".minecraft", p.env.root() / "spel");
         return (p.env.root() / "spel").string();
       },
       true, std::string(kMinecraftFolderText)},
      {"holds the Flatpak's folder", [](Player& p) { return (p.env.home() / ".var").string(); },
       false, std::string(gamedir::kHoldsMinecraftFolderText)},
      {"another user's folder",
       [](Player& p) {
         fs::create_directories(p.env.root() / "van-een-ander");
         // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
         // not compile in a lambda that gives back a string.
         EXPECT_EQ(::chown((p.env.root() / "van-een-ander").c_str(), 65534, 65534), 0);
         return (p.env.root() / "van-een-ander").string();
       },
       false, std::string(kOtherUsersFolderText), base::ErrorKind::invalid, true},
      {"root", [](Player&) { return "/"; }, false, "Kies niet de hoofdmap (/)" + kInstead},
      {"root, spelled otherwise",
       [](Player& p) { return (p.env.home() / "../../../../../../../../..").string(); }, false,
       "Kies niet de hoofdmap (/)" + kInstead},
      {"data folder", [](Player& p) { return (p.env.data_home() / "ZELK RP").string(); }, true,
       "Kies niet de map van de launcher ({home}/.local/share/ZELK RP)" + kInstead},
      {"xdg config", [](Player& p) { return p.env.config_home().string() + "/"; }, false,
       "Kies geen map met je instellingen of gegevens ({home}/.config)" + kInstead},
      {"xdg data: the game folder's parent", [](Player& p) { return p.env.data_home().string(); },
       false, "Kies geen map met je instellingen of gegevens ({home}/.local/share)" + kInstead},
      {"holds xdg data", [](Player& p) { return (p.env.home() / ".local").string(); }, true,
       "Kies geen map waarin een map met je instellingen of gegevens ({home}/.local/share) ligt" +
           kInstead},
      {"desktop",
       [](Player& p) {
         fs::create_directories(p.env.home() / "Desktop");
         return (p.env.home() / "Desktop").string();
       },
       false, "Kies niet je bureaublad ({home}/Desktop)" + kInstead},
      {"holds the home folder", [](Player& p) { return p.env.root().string(); }, false,
       "Kies geen map waarin je thuismap ({home}) ligt" + kInstead},
      // The system empties these, and a later move would take them away.
      {"runtime folder", [](Player& p) { return p.env.runtime_dir().string(); }, false,
       std::string(kTemporaryFolderText)},
      {"temporary folder", [](Player& p) { return p.env.tmp_dir().string() + "/"; }, true,
       std::string(kTemporaryFolderText)},
      {"holds the runtime folder",
       [](Player& p) {
         // Moves the runtime folder two levels below the chosen one. "sessie" is not the runtime
         // folder itself, but a later move of it would take the runtime folder along.
         p.env.set("XDG_RUNTIME_DIR", (p.env.root() / "sessie/run/1000").string());
         return (p.env.root() / "sessie").string();
       },
       false, std::string(kTemporaryFolderText)},
      {"holds the temporary folder through a link",
       [](Player& p) {
         // The temporary folder is named by its real path and the chosen folder by a link to its
         // parent. Comparing the two spellings finds nothing in common; the resolved paths do:
         // "opslag" holds "opslag/tmp".
         fs::create_directories(p.env.root() / "opslag/tmp");
         p.env.set("TMPDIR", (p.env.root() / "opslag/tmp").string());
         fs::create_directory_symlink(p.env.root() / "opslag", p.env.root() / "naar-opslag");
         return (p.env.root() / "naar-opslag").string();
       },
       true, std::string(kTemporaryFolderText)},
      // The system's folders, and those every user of the machine shares.
      {"/dev/shm", [](Player&) { return "/dev/shm"; }, false, std::string(kSystemFolderText)},
      {"/var/tmp", [](Player&) { return "/var/tmp/"; }, true, std::string(kSystemFolderText)},
      {"/etc", [](Player&) { return "/etc"; }, false, std::string(kSystemFolderText)},
      {"/usr", [](Player&) { return "/usr"; }, false, std::string(kSystemFolderText)},
      {"/proc", [](Player&) { return "/proc"; }, false, std::string(kSystemFolderText)},
      {"/sys", [](Player&) { return "/sys"; }, false, std::string(kSystemFolderText)},
      {"/dev", [](Player&) { return "/dev"; }, false, std::string(kSystemFolderText)},
      {"/run", [](Player&) { return "/run"; }, false, std::string(kSystemFolderText)},
      {"holds /var/tmp", [](Player&) { return "/var"; }, false, std::string(kSystemFolderText)},
      {"/dev/shm spelled otherwise", [](Player&) { return "/dev/./shm//"; }, false,
       std::string(kSystemFolderText)},
      {"writable for everyone",
       [](Player& p) {
         fs::create_directories(p.env.root() / "gedeeld");
         // Set explicitly afterwards, since the umask takes bits away from the mode of a newly
         // created folder.
         fs::permissions(p.env.root() / "gedeeld", fs::perms::all);
         return (p.env.root() / "gedeeld").string();
       },
       false, std::string(kSharedFolderText)},
      {"below a folder writable for everyone",
       [](Player& p) {
         fs::create_directories(p.env.root() / "gedeeld/spel");
         // Only the upper folder is opened to everyone, after "spel" was made with its normal
         // mode. The chosen ".zelk" is missing and its direct parent is not shared, so the check
         // has to look further up than one level.
         fs::permissions(p.env.root() / "gedeeld", fs::perms::all);
         return (p.env.root() / "gedeeld/spel/.zelk").string();
       },
       true, std::string(kSharedFolderText)},
      {"new folder in a sticky shared folder",
       [](Player& p) {
         fs::create_directories(p.env.root() / "gedeeld");
         // The sticky bit keeps users from removing or renaming each other's entries, but everyone
         // can still create a name that is not taken yet. A chosen folder that does not exist
         // there is therefore refused too.
         fs::permissions(p.env.root() / "gedeeld", fs::perms::all | fs::perms::sticky_bit);
         return (p.env.root() / "gedeeld/nog-niet-gemaakt").string();
       },
       false, std::string(kSharedFolderText)},
      {"through a link into a shared folder",
       [](Player& p) {
         fs::create_directories(p.env.root() / "gedeeld/spel");
         fs::permissions(p.env.root() / "gedeeld", fs::perms::all);
         // The path is spelled inside the home folder, where a game folder is normally fine. Its
         // real place is below "gedeeld", and that is what counts.
         fs::create_directory_symlink(p.env.root() / "gedeeld/spel", p.env.home() / "Spellen");
         return (p.env.home() / "Spellen/.zelk").string();
       },
       true, std::string(kSharedFolderText)},
      {"start in progress",
       [](Player& p) {
         // "nieuw" is an acceptable folder, so the request passes the folder checks and it is this
         // flag that stops it. The flag is asked about before either lock is touched.
         p.starting = true;
         return (p.env.root() / "nieuw").string();
       },
       true, std::string(kStartInProgressText), base::ErrorKind::busy},
      {"install running",
       [](Player& p) {
         // Held during the whole call and not released by the row. The call still returns, because
         // set_game_dir tries this lock instead of waiting for it.
         p.install_lock.lock();
         return (p.env.root() / "nieuw").string();
       },
       true, std::string(kInstallBusyText), base::ErrorKind::busy},
      {"not empty",
       [](Player& p) {
         // Needs move_files as true: emptiness is asked only when contents are to be moved in. A
         // mere switch to a folder with files is accepted, as MarksOnlyWhatTheLauncherMade shows.
         write_text(p.env.root() / "nieuw/iets.txt", "iets");
         return (p.env.root() / "nieuw").string();
       },
       true, std::string(kNotEmptyText)},
      // A file on the way is said as the launcher says it of every use.
      {"a file on the way",
       [](Player& p) {
         // A plain file takes the place of a folder the path has to go through, so "nieuw" could
         // never be made below it.
         write_text(p.env.root() / "bestand", "x");
         return (p.env.root() / "bestand/nieuw").string();
       },
       false,
       "De launcher gebruikt {root}/bestand niet: dat is geen gewone map maar een link, een "
       "bestand of iets anders. Zet er een gewone map neer.",
       base::ErrorKind::no_access},
      {"cannot create", [](Player& p) { return (p.env.root() / std::string(300, 'm')).string(); },
       false, "Map maken lukt niet: " + base::os_error_text(ENAMETOOLONG),
       base::os_error_kind(ENAMETOOLONG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes over this row alone; GTEST_SKIP here would return from the test and drop the rows
    // after it.
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << kNeedsRoot << "\n";
      continue;
    }
    // A new Player per row, so that links, modes, variables and a held lock of one row do not
    // reach the next.
    Player p;
    const std::string path = c.arrange(p);
    auto r = p.move(path, c.move_files);
    // Has to be fatal: the lines below read r.error(), which an answer without an error does not
    // have.
    ASSERT_FALSE(r);
    std::string error = c.error;
    // Replaces every occurrence, searching from the start each time, which ends because the real
    // paths contain no placeholder. With a home of /t/home, "({home}/.config)" becomes
    // "(/t/home/.config)".
    for (const auto& [name, path] : {std::pair{"{root}", p.env.root()}, {"{home}", p.env.home()}})
      for (auto at = error.find(name); at != std::string::npos; at = error.find(name))
        error.replace(at, std::string_view(name).size(), path.string());
    EXPECT_EQ(r.error().text(), error);
    EXPECT_EQ(r.error().kind(), c.kind);
    // A refused folder is told in the launcher's own sentence, which names it;
    // a moment that does not suit is no folder's fault.
    EXPECT_EQ(r.error().reason(),
              c.kind == base::ErrorKind::busy ? base::Reason::none : base::Reason::game_folder);
    p.expect_files_in(p.game);
    // The setting is saved near the end of set_game_dir, so a refusal must leave no settings file
    // at all, not even one with unchanged values.
    EXPECT_FALSE(fs::exists(p.settings_file));
    EXPECT_FALSE(fs::exists(p.game / ".tavenmoor-dir"));
  }
  {
    SCOPED_TRACE("not empty: the chosen folder keeps its file");
    Player p;
    // The table looks at the old folder only. Here the chosen one is checked: the refusal returns
    // before the folder is noted as one that may be emptied, and nothing is undone in it.
    write_text(p.env.root() / "nieuw/iets.txt", "iets");
    ASSERT_FALSE(p.move((p.env.root() / "nieuw").string(), true));
    EXPECT_EQ(read_text(p.env.root() / "nieuw/iets.txt"), "iets");
  }
}

// A game folder elsewhere (set by hand or by an older version): its parent is
// never taken, and a game folder that is a personal folder is never moved,
// though switching away from it is fine.
TEST(SetGameDir, NeverTakesAFolderHoldingTheGameOrPersonalFolders) {
  Player p;
  // Writes the setting directly, past the checks of set_game_dir, as a hand-made edit would. A
  // failed ASSERT in here leaves the lambda only; the test itself goes on.
  auto set_client_dir = [](const fs::path& dir) {
    settings_file::Settings s = settings_file::load_settings();
    s.client_dir = dir.string();
    ASSERT_TRUE(settings_file::save_settings_file(s));
  };
  const fs::path parent = p.env.root() / "spel";
  write_text(parent / ".zelk/saves/wereld/level.dat", "wereld");
  set_client_dir(parent / ".zelk");
  // The answer is the same with and without the files, because the check that the chosen folder
  // holds the current one comes before move_files is looked at.
  for (bool files : {false, true}) {
    auto r = p.move(parent.string() + "/", files);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kHoldsCurrentText);
    EXPECT_EQ(r.error().reason(), base::Reason::game_folder);
  }
  EXPECT_EQ(gamedir::resolve_game_dir(), parent / ".zelk");

  write_text(p.env.home() / "brief.txt", "van mij");
  // The home folder is now the current game folder. The target lies outside it and is fine in
  // itself, so the refusal that follows concerns the folder to be moved away.
  set_client_dir(p.env.home());
  auto moved = p.move((p.env.root() / "nieuw").string(), true);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), kCurrentIsPersonalText);
  EXPECT_EQ(read_text(p.env.home() / "brief.txt"), "van mij");
  // The current folder is judged before the chosen one is opened, and opening is what creates it.
  // A refusal thus leaves no empty folder behind.
  EXPECT_FALSE(fs::exists(p.env.root() / "nieuw"));

  // Without move_files the current folder is not judged at all, so a player with an unsuitable
  // setting can still get away from it.
  auto switched = p.move((p.env.root() / "elders").string(), false);
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(read_text(p.env.home() / "brief.txt"), "van mij");

  // The same for a game folder that is the temporary folder.
  write_text(p.env.tmp_dir() / "van-een-ander.txt", "niet van ons");
  set_client_dir(p.env.tmp_dir());
  moved = p.move((p.env.root() / "nieuw").string(), true);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), kCurrentIsPersonalText);
  EXPECT_EQ(read_text(p.env.tmp_dir() / "van-een-ander.txt"), "niet van ons");
  EXPECT_FALSE(fs::exists(p.env.root() / "nieuw"));

  // A folder inside HOME is a fine place for the game.
  set_client_dir("");
  // The cleared setting makes the default folder current again. It still has the files of the
  // constructor, since the earlier calls were refused or moved nothing.
  const fs::path inside_home = p.env.home() / "Spellen/.zelk";
  auto r = p.move(inside_home.string(), true);
  ASSERT_TRUE(r) << r.error();
  p.expect_files_in(inside_home);
  EXPECT_EQ(read_text(p.env.home() / "brief.txt"), "van mij");
}

// The current folder became another user's: its contents are not taken
// along (nor deleted afterwards), but the player may switch away.
TEST(SetGameDir, CurrentFolderOfAnotherUserIsNotMoved) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  Player p;
  // Changes the owner of the folder alone, not of what is in it. As root the test can still read
  // and write everything there, so the refusal rests on ownership and not on a failed access.
  ASSERT_EQ(::chown(p.game.c_str(), 65534, 65534), 0);
  const fs::path target = p.env.root() / "nieuw";
  auto r = p.move(target.string(), true);
  ASSERT_FALSE(r);
  // This problem is not among those of holds_other_folders, so the answer is the general sentence
  // about a folder in use and not kCurrentIsPersonalText.
  EXPECT_EQ(r.error().text(),
            gamedir::game_dir_refusal(gamedir::FolderProblem::not_ours, p.game).text());
  p.expect_files_in(p.game);
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(p.move(target.string(), false));
  p.expect_files_in(p.game);
}

TEST(SetGameDir, RefusedWhileTheGameRuns) {
  Player p;
  test_support::FakeGame game(p.env.root(), p.game);
  // Without a process that the count can see, the move would simply succeed, and the failure would
  // point at the wrong cause.
  ASSERT_TRUE(game.running());
  auto r = p.move((p.env.root() / "nieuw").string(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kGameRunsText);
  EXPECT_FALSE(fs::exists(p.env.root() / "nieuw"));
  p.expect_files_in(p.game);
}

// A game of the launcher's own: its folder stands in its argument file
// alone, or it runs from a folder the settings no longer name (the record of
// the launcher's games knows it). A move waits for it; a mere switch does not
// take its files away.
TEST(SetGameDir, RefusedWhileAGameOfTheLauncherRuns) {
  Player p;
  const fs::path args = p.env.root() / "game.args";
  // The folder is written into the file only. The process below gets just "@" and the file's path
  // on its command line, so the count has to read the file to find --gameDir.
  write_text(args, launch::argument_file_text({"Main", "--gameDir", p.game.string()}));
  const testkit::FakeGameProcess in_file(p.env.root() / "een",
                                         std::vector<std::string>{"@" + args.string()});
  ASSERT_TRUE(in_file.started());
  // Starting a process and seeing it in the count are not one moment, hence the wait before the
  // move is tried.
  ASSERT_TRUE(testkit::eventually([&] { return game::count_game_processes(p.game) != 0; }));
  auto r = p.move((p.env.root() / "nieuw").string(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kGameRunsText);

  const fs::path elsewhere = p.env.root() / "vorige map";
  const testkit::FakeGameProcess own(p.env.root() / "twee", std::vector<std::string>{});
  ASSERT_TRUE(own.started());
  game::note_own_game(own.pid(), elsewhere, std::nullopt);
  write_text(args, "");  // the first game's folder is no longer in sight
  ASSERT_TRUE(testkit::eventually([&] { return game::count_game_processes(p.game) == 0; }));
  r = p.move((p.env.root() / "nieuw").string(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kGameRunsText);
  EXPECT_FALSE(fs::exists(p.env.root() / "nieuw"));
  p.expect_files_in(p.game);
  EXPECT_TRUE(p.move((p.env.root() / "nieuw").string(), false));
  p.expect_files_in(p.game);
}

TEST(SetGameDir, SameFolderOnlyReports) {
  Player p;
  // Spaces are trimmed to an empty path, which means the default folder, and the trailing slashes
  // vanish in the plain spelling. Both therefore name the current folder, and move_files has no
  // effect.
  for (const std::string& path : {std::string("   "), p.game.string() + "//"}) {
    auto r = p.move(path, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->game_dir, p.game.string());
    EXPECT_EQ(r->mods_mb, 2.0);
  }
  // This answer is given before the guards are consulted and before anything is written.
  EXPECT_FALSE(fs::exists(p.settings_file));
}

TEST(SetGameDir, MoveByRename) {
  Player p;
  // "Spellen" does not exist yet. Opening the target makes both levels; then only the empty last
  // one is removed, so that the old folder can be renamed into its place.
  const fs::path target = p.env.root() / "Spellen/.zelk";
  // Taken before the move. A copy would pass the content checks just as well, but its file would
  // have another inode.
  const ino_t world = inode_of(p.game / "saves/wereld/level.dat");
  auto r = p.move("  " + target.string() + " ", true);
  ASSERT_TRUE(r) << r.error();
  p.expect_files_in(target);
  EXPECT_EQ(inode_of(target / "saves/wereld/level.dat"), world);  // renamed, not copied
  EXPECT_FALSE(fs::exists(p.game));
  EXPECT_EQ(read_text(target / ".tavenmoor-dir").size(), 87u);
  EXPECT_EQ(settings_file::load_settings().client_dir, target.string());
  EXPECT_EQ(gamedir::resolve_game_dir(), target);
  EXPECT_EQ(r->game_dir, target.string());
  EXPECT_EQ(r->mods_mb, 2.0);
}

TEST(SetGameDir, MoveAcrossFileSystemsCopies) {
  Player p;
  test_support::ShmFolder shm;
  // On one file system the rename would succeed and the copy would go untested.
  if (!shm.other_device(p.env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
  // One level below the temporary folder, so a test can choose whether the target exists
  // beforehand, while the clean-up of ShmFolder still covers whatever ends up there.
  const fs::path target = shm.path() / "zelk";
  fs::create_directories(target);  // an empty folder is fine
  auto r = p.move(target.string(), true);
  ASSERT_TRUE(r) << r.error();
  p.expect_files_in(target);
  // After a copy the original is deleted as a separate last step, once the setting has been saved;
  // a rename needs no such step.
  EXPECT_FALSE(fs::exists(p.game));
  EXPECT_EQ(settings_file::load_settings().client_dir, target.string());
  EXPECT_EQ(r->game_dir, target.string());
  EXPECT_EQ(r->mods_mb, 2.0);
}

// However the move went, a setting that cannot be saved leaves the files
// where the setting says: in the old folder. The move is taken back without
// removing anything it did not make: a chosen folder that was there stays
// the very folder it was.
TEST(SetGameDir, FailedSaveKeepsTheFilesWithTheSetting) {
  // The rename cases come first on purpose of the skip below: GTEST_SKIP leaves the whole test,
  // and by then both of them have run.
  for (bool other_fs : {false, true}) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(other_fs ? "copy" : "rename") +
                   (existed ? ", chosen folder existed" : ", chosen folder made"));
      Player p;
      test_support::ShmFolder shm;
      if (other_fs && !shm.other_device(p.env.root())) GTEST_SKIP() << "/dev/shm is on the same fs";
      const fs::path target = (other_fs ? shm.path() : p.env.root()) / "nieuw";
      // The player's own folder, with a mode of the player's choosing.
      if (existed) fs::create_directories(target);
      if (existed) fs::permissions(target, fs::perms::owner_all | fs::perms::group_read);
      const ino_t chosen = inode_of(target);
      // A file cannot be written where a folder has its name, so saving fails while the move
      // before it can still be done in full.
      p.break_settings_file();
      // Asked of the save itself, so the comparison does not depend on the system's wording. It
      // also shows that the text about files left in the new folder was not added, as that appears
      // only when renaming back fails.
      const std::string expected_error =
          settings_file::save_settings_file(settings_file::Settings{}).error().text();
      auto r = p.move(target.string(), true);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), expected_error);
      EXPECT_EQ(gamedir::resolve_game_dir(), p.game);
      p.expect_files_in(p.game);
      EXPECT_EQ(fs::exists(target), existed);
      if (existed) {
        EXPECT_EQ(inode_of(target), chosen);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all | fs::perms::group_read);
        EXPECT_TRUE(fs::is_empty(target));
      }
    }
  }
}

TEST(SetGameDir, FailedCopyLeavesTheOldFolderAlone) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "chosen folder existed" : "chosen folder made");
    Player p;
    test_support::ShmFolder shm;
    if (!shm.other_device(p.env.root())) GTEST_SKIP() << "/dev/shm is on the same file system";
    const fs::path target = shm.path() / "nieuw";
    if (existed) fs::create_directories(target);
    if (existed) fs::permissions(target, fs::perms::owner_all | fs::perms::group_read);
    const ino_t chosen = inode_of(target);
    // Placed among the saves, inside the tree to be copied, so the copy is under way when it meets
    // an entry it cannot take.
    ASSERT_TRUE(test_support::make_uncopyable(p.game / "saves/apparaat"));
    auto r = p.move(target.string(), true);
    ASSERT_FALSE(r);
    EXPECT_THAT(
        r.error().text(),
        ::testing::StartsWith("Kopiëren mislukt: " + (p.game / "saves/apparaat").string() + ": "));
    p.expect_files_in(p.game);
    EXPECT_EQ(fs::exists(target), existed);
    if (existed) {
      EXPECT_TRUE(fs::is_empty(target));
      EXPECT_EQ(inode_of(target), chosen);
      EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all | fs::perms::group_read);
    }
    // The copy comes before the save, so a failed copy never reaches the settings file.
    EXPECT_FALSE(fs::exists(p.settings_file));
  }
}

TEST(SetGameDir, SwitchWithoutMoving) {
  Player p;
  // Neither level exists yet; a folder made by the call counts as the launcher's and gets the
  // marker checked below.
  const fs::path target = p.env.root() / "leeg/zelk";
  auto r = p.move(target.string(), false);
  ASSERT_TRUE(r) << r.error();
  p.expect_files_in(p.game);
  EXPECT_EQ(read_text(target / ".tavenmoor-dir").size(), 87u);
  EXPECT_EQ(read_text(target / ".tavenmoor-made"), "1\n");
  // Exactly the two files checked above, so nothing of the old folder came along. The figure of
  // 0.0 further down is likewise that of the new folder, not of the old one with its 2 MiB mod.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2);
  EXPECT_EQ(settings_file::load_settings().client_dir, target.string());
  EXPECT_EQ(r->mods_mb, 0.0);
}

// The folder is kept as plainly spelled as it was judged.
TEST(SetGameDir, SavesThePlainSpelling) {
  Player p;
  const fs::path target = p.env.root() / "Spellen/zelk";
  // Worked out on the text alone: the double slash and "." drop out, "oud/.." cancels although
  // "oud" does not exist, and the last slash goes, which leaves "Spellen/zelk".
  auto r = p.move(p.env.root().string() + "//Spellen/./oud/../zelk/", false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(settings_file::load_settings().client_dir, target.string());
  EXPECT_EQ(r->game_dir, target.string());
}

// A folder that already holds the player's files is not the launcher's to
// clean up in; moved contents are, when their old folder was.
TEST(SetGameDir, MarksOnlyWhatTheLauncherMade) {
  Player p;
  const fs::path theirs = p.env.root() / "eigen";
  write_text(theirs / "brief.txt", "van de speler");
  // Accepted although the folder has a file in it, because nothing is moved in. For the same
  // reason it does not count as new or empty, and stays without the marker.
  ASSERT_TRUE(p.move(theirs.string(), false));
  EXPECT_FALSE(fs::exists(theirs / gamedir::kMadeMarker));

  // Back to the default folder, which has no marker (its place makes it
  // ours), and from there with its files to a new folder.
  ASSERT_TRUE(p.move("", false));
  EXPECT_FALSE(fs::exists(p.game / gamedir::kMadeMarker));
  const fs::path moved = p.env.root() / "verhuisd";
  // Whether the old folder was the launcher's is asked before the rename, while its place still
  // tells. Afterwards the files lie elsewhere, so the marker has to be written there.
  ASSERT_TRUE(p.move(moved.string(), true));
  p.expect_files_in(moved);
  EXPECT_EQ(read_text(moved / gamedir::kMadeMarker), "1\n");
}

TEST(SetGameDir, BackToTheDefaultClearsTheSetting) {
  Player p;
  const fs::path elsewhere = p.env.root() / "elders";
  // Takes the default folder itself away, so the way back below has to make it anew.
  ASSERT_TRUE(p.move(elsewhere.string(), true));
  settings_file::Settings s = settings_file::load_settings();
  // Changed between the two moves. The second one updates only client_dir in the file as it then
  // is, so this value has to come through.
  s.ram_mb = 6144;  // another choice of the player survives the moves
  ASSERT_TRUE(settings_file::save_settings_file(s));

  auto r = p.move("", true);
  ASSERT_TRUE(r) << r.error();
  p.expect_files_in(p.game);
  EXPECT_FALSE(fs::exists(elsewhere));
  // Saved as an empty text and not as the path of the default folder, since set_game_dir compares
  // the chosen folder with the default one before it saves.
  EXPECT_EQ(settings_file::load_settings().client_dir, "");
  EXPECT_EQ(settings_file::load_settings().ram_mb, 6144u);
  EXPECT_EQ(r->game_dir, p.game.string());
}

}  // namespace
}  // namespace gamedir_move
