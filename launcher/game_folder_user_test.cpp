// The game folder as an ordinary user meets it: tm-invoke runs as a user
// without privileges (setpriv) in a home of its own, so the write check and
// who owns what are real. A folder that may not be the game folder is
// refused however it is spelled, and even when the settings name it anyway,
// clearing the cache and a play delete and write nothing of the player's.
// These tests switch users, so they need root; run as anyone else they are
// skipped and say so.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/json/json.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/tm_invoke_outcome.h"
#include "testing/fake_http_server.h"
#include "testing/hostile.h"
#include "testing/launcher_process.h"
#include "testing/temp_env.h"

namespace game_folder_as_player {
namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

const fs::path kInvoke = fs::read_symlink("/proc/self/exe").parent_path() / TM_INVOKE_EXE;

// The player: an ordinary user ("nobody"); and another user of the machine.
constexpr uid_t kPlayer = 65534;
constexpr uid_t kOtherUser = 65533;
// A group other users are in ("users"), not the player's own.
constexpr gid_t kUsersGroup = 100;

// A folder of the player's own is named, with where to go instead ("{home}"
// stands for the home folder, "{instead}" for kInstead).
constexpr std::string_view kInstead =
    ", maar een map alleen voor het spel, bijvoorbeeld {home}/Spellen/.zelk.";
constexpr std::string_view kHome = "Kies niet je thuismap ({home}){instead}";
constexpr std::string_view kXdgData =
    "Kies geen map met je instellingen of gegevens ({home}/.local/share){instead}";
constexpr std::string_view kXdgConfig =
    "Kies geen map met je instellingen of gegevens ({home}/.config){instead}";
constexpr std::string_view kDataFolder =
    "Kies niet de map van de launcher ({home}/.local/share/ZELK RP){instead}";
constexpr std::string_view kTemporary =
    "Kies geen map voor tijdelijke bestanden (zoals /tmp of je sessiemap onder /run/user), en "
    "ook geen map waarin zo'n map ligt.";
constexpr std::string_view kOfficial =
    "Kies niet de map van de officiële Minecraft Launcher (.minecraft).";
constexpr std::string_view kShared =
    "Kies geen map waarin ook andere gebruikers van deze computer bestanden kunnen neerzetten of "
    "vervangen, en ook geen map daarbinnen die niet van jou is.";
constexpr std::string_view kNotWritable =
    "In deze map mag je geen bestanden maken. Kies een map waarin je zelf mag schrijven, "
    "bijvoorbeeld een map in je thuismap.";
constexpr std::string_view kNothingThere =
    "; daarin schrijft en verwijdert de launcher niets. Kies bij Instellingen › Opslag een andere "
    "map.";

constexpr std::string_view kNeedsRoot =
    "switching to an ordinary user (setpriv) and giving folders to other users need root";

// Gives `path` and all below it (links themselves) to `uid`.
void give(const fs::path& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    ASSERT_EQ(::lchown(it->path().c_str(), uid, uid), 0) << it->path();
}

using tm_invoke_test::Outcome;

class GameFolderAsAPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    // No credential store for this user: the official-launcher mode needs none.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    write_text(env.root() / "manifest.json", manifest_text());
    write_text(data / "launcher.json",
               R"({"authMode":"official-launcher","allowOfficialLauncher":true,"manifestUrl":")" +
                   (env.root() / "manifest.json").string() + R"("})");
    fs::create_directories(env.root() / "in");  // the tool's output, apart from the player's
  }

  virtual std::string manifest_text() {
    return R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0","files":[]})";
  }

  // One command of the real handler, run as the player.
  Outcome invoke(const std::string& command, const std::string& args = "{}") {
    std::vector<std::string> argv = {"--reuid=" + std::to_string(kPlayer),
                                     "--regid=" + std::to_string(player_group), "--clear-groups",
                                     "--", kInvoke.string()};
    if (!endpoints.empty()) {
      argv.push_back("--endpoints");
      argv.push_back(endpoints.string());
    }
    argv.push_back(command);
    argv.push_back(args);
    // The player's umask, which the tool takes over from this process.
    const mode_t own_mask = ::umask(player_umask);
    Outcome out = tm_invoke_test::run_to_end({.program = "/usr/bin/setpriv",
                                              .args = std::move(argv),
                                              .stderr_file = env.root() / "in/invoke.err",
                                              .stdout_file = env.root() / "in/invoke.out",
                                              .working_dir = env.root()});
    ::umask(own_mask);
    return out;
  }

  // The settings as a hand or an older version left them.
  void set_client_dir(const std::string& dir) {
    write_text(data / "settings.json",
               R"({"configVersion": 2, "clientDir": )" + base::json::quote(dir) + "}");
    give(data / "settings.json", kPlayer);
  }
  std::string client_dir() const {
    return nlohmann::json::parse(read_text(data / "settings.json")).value("clientDir", "");
  }

  testkit::TempEnv env;
  fs::path data = env.data_home() / "ZELK RP";
  fs::path endpoints;
  // The player's primary group and umask.
  gid_t player_group = kPlayer;
  mode_t player_umask = 022;
};

// The player's own files where a careless clean-up would take them.
void plant_canaries(const fs::path& folder) {
  write_text(folder / "logs/eigen.log", "log of the player");
  write_text(folder / "crash-reports/eigen.txt", "report of the player");
  write_text(folder / "natives/eigen.so", "library of the player");
  write_text(folder / "mods/eigen.jar", "jar of the player");
  write_text(folder / "resourcepacks/rattlemoor-pack-eigen.zip", "pack of the player");
}

// One refused folder, spelled every way; the others hold canaries too, so a
// use that strays into any of them shows.
struct RefusedFolder {
  const char* name;
  fs::path (*path)(const testkit::TempEnv&);
  std::string_view chosen_text;  // set_game_dir's sentence
  std::string_view use_reason;   // what the uses say it is or holds
};

constexpr std::string_view kIsPersonal = " is of bevat een persoonlijke map";
constexpr std::string_view kIsTemporary = " is of bevat een map voor tijdelijke bestanden";
constexpr std::string_view kIsOfficial = " is of bevat de map van de officiële Minecraft Launcher";

const RefusedFolder kRefusedFolders[] = {
    {"home", [](const testkit::TempEnv& e) { return e.home(); }, kHome, kIsPersonal},
    {"xdg_data", [](const testkit::TempEnv& e) { return e.data_home(); }, kXdgData, kIsPersonal},
    {"xdg_config", [](const testkit::TempEnv& e) { return e.config_home(); }, kXdgConfig,
     kIsPersonal},
    {"data_folder", [](const testkit::TempEnv& e) { return e.data_home() / "ZELK RP"; },
     kDataFolder, kIsPersonal},
    {"runtime_folder", [](const testkit::TempEnv& e) { return e.runtime_dir(); }, kTemporary,
     kIsTemporary},
    {"temporary_folder", [](const testkit::TempEnv& e) { return e.tmp_dir(); }, kTemporary,
     kIsTemporary},
    {"official_launcher", [](const testkit::TempEnv& e) { return e.home() / ".minecraft"; },
     kOfficial, kIsOfficial},
    {"official_flatpak",
     [](const testkit::TempEnv& e) {
       return e.home() / ".var/app/com.mojang.Minecraft/.minecraft";
     },
     kOfficial, kIsOfficial},
};

class RefusedFolderAsAPlayer : public GameFolderAsAPlayer,
                               public ::testing::WithParamInterface<RefusedFolder> {};

TEST_P(RefusedFolderAsAPlayer, HoweverSpelledAndTheUsesThatFollow) {
  for (const RefusedFolder& f : kRefusedFolders) {
    plant_canaries(f.path(env));
    const fs::path link = env.root() / "links" / f.name;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(f.path(env), link);
    fs::create_directory_symlink(link, link.string() + "-2");
  }
  give(env.root(), kPlayer);
  // What the launcher keeps of its own in its data folder as it runs.
  std::vector<std::string> launchers_own = {"in/invoke.out", "in/invoke.err"};
  for (const char* name : {"logs/launcher.log", "settings.json", "launcher.json",
                           "manifest-cache.json", "hardware-preset.json"})
    launchers_own.push_back("home/.local/share/ZELK RP/" + std::string(name));
  const auto before = testkit::snapshot_tree(env.root());

  const RefusedFolder& f = GetParam();
  const std::string x = f.path(env).string();
  const std::string link = (env.root() / "links" / f.name).string();
  for (const std::string& spelled :
       {x + "/ontbreekt/..", x + "/ontbreekt/y/../..", x + "/.", x + "//", link, link + "-2"}) {
    SCOPED_TRACE(spelled);
    set_client_dir("");
    Outcome chosen = invoke("set_game_dir",
                            R"({"path":)" + base::json::quote(spelled) + R"(,"moveFiles":false})");
    EXPECT_EQ(chosen.code, 1) << chosen.err;
    std::string chosen_text(f.chosen_text);
    for (const auto& [name, text] :
         {std::pair<std::string_view, std::string>{"{instead}", kInstead},
          {"{home}", env.home().string()}})
      for (auto at = chosen_text.find(name); at != std::string::npos; at = chosen_text.find(name))
        chosen_text.replace(at, name.size(), text);
    EXPECT_EQ(chosen.refusal(), chosen_text);
    EXPECT_EQ(client_dir(), "");

    // Named all the same: every use refuses, and says why.
    set_client_dir(spelled);
    for (const char* use : {"clear_cache", "play"}) {
      Outcome used = invoke(use);
      EXPECT_EQ(used.code, 1) << use << "\n" << used.err;
      EXPECT_TRUE(used.refusal().starts_with("De ZELK-map " + spelled + std::string(f.use_reason)))
          << use << ": " << used.first();
      EXPECT_TRUE(used.refusal().ends_with(kNothingThere)) << use << ": " << used.first();
      EXPECT_EQ(used.kind(), "no_access") << use;
    }
    EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(env.root()), launchers_own), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, RefusedFolderAsAPlayer, ::testing::ValuesIn(kRefusedFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders the player cannot write: refused when chosen, and at play when the
// settings name them.
TEST_F(GameFolderAsAPlayer, FoldersThePlayerCannotWrite) {
  give(env.root(), kPlayer);
  for (const char* folder :
       {"/home", "/opt", "/srv", "/mnt", "/var/log", "/var/lib", "/opt/zelk/nog-niet-gemaakt"}) {
    SCOPED_TRACE(folder);
    set_client_dir("");
    Outcome chosen =
        invoke("set_game_dir", R"({"path":")" + std::string(folder) + R"(","moveFiles":false})");
    EXPECT_EQ(chosen.code, 1) << chosen.err;
    EXPECT_EQ(chosen.refusal(), kNotWritable);
    set_client_dir(folder);
    Outcome played = invoke("play");
    EXPECT_EQ(played.code, 1) << played.err;
    EXPECT_EQ(played.refusal(), "Je mag niet schrijven in de ZELK-map " + std::string(folder) +
                                    ". Geef jezelf schrijfrechten of kies bij Instellingen › "
                                    "Opslag een andere map.");
    EXPECT_EQ(played.kind(), "no_access");
  }
}

// A game folder of the player's own, played in; then it becomes another
// user's (or, like a folder in /tmp after a restart, another user makes it
// anew, open to everyone, with a mod of theirs): the next play and clearing
// refuse it and write or delete nothing there.
class ChosenGameFolder : public GameFolderAsAPlayer {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    server.server().Get("/files/zelk-core.jar", [this](const auto&, auto& res) {
      if (while_downloading) std::exchange(while_downloading, nullptr)();
      res.set_content("server mod", "application/java-archive");
    });
    server.server().Get("/meta/1.0-test/0.16.0/profile/json", [](const auto&, auto& res) {
      res.set_content(R"({"id":"fabric-loader-0.16.0-1.0-test","mainClass":"P","libraries":[]})",
                      "application/json");
    });
    server.start();
    GameFolderAsAPlayer::SetUp();
    endpoints = env.root() / "endpoints.json";
    write_text(endpoints, R"({"fabric_meta":")" + server.base_url() + R"(/meta"})");
  }
  std::string manifest_text() override {
    return R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0","files":[)"
           R"({"path":"mods/zelk-core.jar","sha1":")" +
           crypto::sha1_hex("server mod") + R"(","size":10,"url":")" + server.base_url() +
           "/files/zelk-core.jar" + R"("}]})";
  }

  // Chooses `game` and plays there once: the server's mod arrives, a stale
  // jar goes (the launcher made the folder).
  void choose_and_play(const fs::path& game) {
    set_client_dir("");
    Outcome chosen = invoke("set_game_dir", R"({"path":)" + base::json::quote(game.string()) +
                                                R"(,"moveFiles":false})");
    ASSERT_EQ(chosen.code, 0) << chosen.first() << chosen.err;
    EXPECT_EQ(client_dir(), game.string());
    write_text(game / "mods/oud.jar", "stale");
    give(game / "mods", kPlayer);
    Outcome played = invoke("play");
    ASSERT_EQ(played.code, 0) << played.first() << played.err;
    EXPECT_EQ(read_text(game / "mods/zelk-core.jar"), "server mod");
    EXPECT_FALSE(fs::exists(game / "mods/oud.jar"));
  }

  // `said`: the refusal's whole sentence.
  void expect_refused_and_untouched(const fs::path& game, const std::string& said) {
    const auto before = testkit::snapshot_tree(game);
    for (const char* use : {"play", "clear_cache"}) {
      Outcome used = invoke(use);
      EXPECT_EQ(used.code, 1) << use << used.err;
      EXPECT_EQ(used.refusal(), said) << use;
      EXPECT_EQ(used.kind(), "no_access") << use;
    }
    EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(game), {}), "");
  }

  testkit::FakeHttpServer server;
  // Run once, while a play fetches the server's mod: the folder is open then.
  std::function<void()> while_downloading;
};

// The shared sentence for `folder`.
std::string open_to_others_text(const fs::path& folder) {
  return "In de ZELK-map " + folder.string() +
         " kunnen ook andere gebruikers van deze computer bestanden neerzetten of vervangen";
}

// The sentence for `game`, refused because `group` may write in `folder`, a
// folder of the player's on its way (or `game` itself).
std::string group_write_text(const fs::path& game, const fs::path& folder,
                             const std::string& group) {
  return open_to_others_text(game) + ", want de groep " + group + " mag schrijven in " +
         folder.string() +
         ". De launcher schrijft en verwijdert daar niets. Haal dat schrijfrecht weg met chmod "
         "g-w " +
         folder.string() + ", of kies bij Instellingen › Opslag een andere map.";
}

TEST_F(ChosenGameFolder, ThatBecameAnotherUsersIsRefusedAtTheNextPlay) {
  const fs::path game = env.home() / "Spellen/zelk";
  give(env.root(), kPlayer);
  choose_and_play(game);
  give(game, kOtherUser);
  expect_refused_and_untouched(game, "De ZELK-map " + game.string() +
                                         " is van een andere gebruiker van deze computer" +
                                         std::string(kNothingThere));
}

TEST_F(ChosenGameFolder, InASharedFolderRemadeByAnotherUserIsRefused) {
  // Stands in for /tmp: everyone may make a folder in it, and only its owner
  // may take that away. The player made their folder there first.
  const fs::path shared = env.root() / "gedeeld";
  const fs::path game = shared / "zelk";
  fs::create_directories(game);
  fs::create_directories(env.home() / "Documenten");
  write_text(env.home() / "Documenten/brief.txt", "of the player");
  give(env.root(), kPlayer);
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  choose_and_play(game);

  // After a restart the folder is gone, and another user makes it first: as
  // a folder of their own, open to everyone, with a mod of theirs; or as a
  // link to the player's own documents.
  fs::remove_all(game);
  write_text(game / "mods/evil.jar", "not the player's");
  give(game, kOtherUser);
  fs::permissions(game, fs::perms::all);
  expect_refused_and_untouched(game, open_to_others_text(game) + std::string(kNothingThere));

  fs::remove_all(game);
  fs::create_directory_symlink(env.home() / "Documenten", game);
  ASSERT_EQ(::lchown(game.c_str(), kOtherUser, kOtherUser), 0);
  const auto documents = testkit::snapshot_tree(env.home() / "Documenten");
  expect_refused_and_untouched(game, open_to_others_text(game) + std::string(kNothingThere));
  EXPECT_EQ(testkit::tree_changes(documents, testkit::snapshot_tree(env.home() / "Documenten")),
            "");
}

// The game folder, or the home folder it lies in, writable for a group that
// other users are in (as measured: the shared group "users", one of whose
// members put a mods folder of their own with a jar in it; and root's group
// on a folder that is not root's): refused by every use, the move away
// included, with a sentence that names the folder and the group and how to
// take their write away; once that is done, the folder plays again.
TEST_F(ChosenGameFolder, WritableForAGroupOfOtherUsersIsRefusedWithTheFix) {
  struct Case {
    const char* name;
    gid_t group;
    const char* group_name;
    bool home;  // the home folder, not the game folder, is writable for the group
  };
  const Case cases[] = {{"the game folder, for users", kUsersGroup, "users", false},
                        {"the game folder, for root's group", 0, "root", false},
                        {"the home folder, for users", kUsersGroup, "users", true}};
  give(env.root(), kPlayer);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = env.home() / ("Spellen/zelk-" + std::to_string(++n));
    choose_and_play(game);
    const fs::path open = c.home ? env.home() : game;
    ASSERT_EQ(::chown(open.c_str(), kPlayer, c.group), 0);
    fs::permissions(open, fs::perms::group_all, fs::perm_options::add);
    if (!c.home) {
      fs::remove_all(game / "mods");
      write_text(game / "mods/evil.jar", "not the player's");
      give(game / "mods", kOtherUser);
    }
    const std::string said = group_write_text(game, open, c.group_name);
    expect_refused_and_untouched(game, said);
    Outcome moved =
        invoke("set_game_dir", R"({"path":)" + base::json::quote((env.root() / "elders").string()) +
                                   R"(,"moveFiles":true})");
    EXPECT_EQ(moved.code, 1) << moved.err;
    EXPECT_EQ(moved.refusal(), said);
    EXPECT_FALSE(fs::exists(env.root() / "elders"));

    fs::permissions(open, fs::perms::group_write, fs::perm_options::remove);
    if (!c.home) fs::remove_all(game / "mods");
    Outcome played = invoke("play");
    EXPECT_EQ(played.code, 0) << played.first() << played.err;
  }
}

// A player whose primary group is shared with other users ("users") and
// whose umask lets that group write (002): nothing the launcher makes in the
// game folder is writable for that group, and the data folder, which an
// older version left open to it, is made the player's alone, with the record
// of what the launcher placed inside.
TEST_F(ChosenGameFolder, NothingItMakesIsWritableForASharedGroup) {
  give(env.root(), kPlayer);
  ASSERT_EQ(::chown(data.c_str(), kPlayer, kUsersGroup), 0);
  fs::permissions(data, fs::perms::group_all, fs::perm_options::add);
  player_group = kUsersGroup;
  player_umask = 002;
  const fs::path game = env.home() / "Spellen/zelk";
  choose_and_play(game);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> writable;
  const auto look = [&writable](const fs::path& folder, bool folders_too) {
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
      struct stat entry {};
      ASSERT_EQ(::lstat(it->path().c_str(), &entry), 0);
      if (S_ISLNK(entry.st_mode) || (S_ISDIR(entry.st_mode) && !folders_too)) continue;
      if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0) writable.push_back(it->path().string());
    }
  };
  look(game, true);
  // The data folder's own folders are out of the group's reach with it.
  look(data, false);
  EXPECT_EQ(writable, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(game / "mods/zelk-core.jar"));
}

// The player's game folder inside a folder that another user owns (mode
// 0755: no one else may write there): its owner may put anything in its
// place, as a link to the player's documents. It is refused when chosen and
// at every use, and the documents stay as they were.
TEST_F(ChosenGameFolder, InsideAnotherUsersFolderIsRefused) {
  const fs::path theirs = env.root() / "van-een-ander";
  const fs::path game = theirs / "zelk";
  fs::create_directories(game);
  write_text(env.home() / "Documenten/brief.txt", "of the player");
  give(env.root(), kPlayer);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  set_client_dir("");
  Outcome chosen = invoke(
      "set_game_dir", R"({"path":)" + base::json::quote(game.string()) + R"(,"moveFiles":false})");
  EXPECT_EQ(chosen.code, 1) << chosen.err;
  EXPECT_EQ(chosen.refusal(), kShared);
  EXPECT_EQ(client_dir(), "");

  // Named all the same, and then swapped by its owner for a link to the
  // player's documents.
  set_client_dir(game.string());
  const std::string said = open_to_others_text(game) + std::string(kNothingThere);
  expect_refused_and_untouched(game, said);
  fs::remove_all(game);
  fs::create_directory_symlink(env.home() / "Documenten", game);
  ASSERT_EQ(::lchown(game.c_str(), kOtherUser, kOtherUser), 0);
  const auto documents = testkit::snapshot_tree(env.home() / "Documenten");
  expect_refused_and_untouched(game, said);
  EXPECT_EQ(testkit::tree_changes(documents, testkit::snapshot_tree(env.home() / "Documenten")),
            "");
}

// A game folder swapped for a link to the home folder while a play runs (the
// play has opened it, and fetches the server's mod): everything the play
// writes afterwards lands in the folder it opened, nothing in the home folder.
TEST_F(ChosenGameFolder, SwappedForALinkDuringAPlayGetsEverythingInTheFolderItOpened) {
  const fs::path game = env.root() / "spellen/zelk";
  const fs::path moved = env.root() / "spellen/zelk-verplaatst";
  give(env.root(), kPlayer);
  set_client_dir("");
  Outcome chosen = invoke(
      "set_game_dir", R"({"path":)" + base::json::quote(game.string()) + R"(,"moveFiles":false})");
  ASSERT_EQ(chosen.code, 0) << chosen.first() << chosen.err;
  // The player's home as it is, save what the launcher keeps of its own there
  // (the data folder) and the official launcher's profile it writes.
  const auto home_now = [this] {
    auto tree = testkit::snapshot_tree(env.home());
    std::erase_if(tree, [](const auto& entry) {
      return entry.first.starts_with(".local/share/ZELK RP") ||
             entry.first.starts_with(".minecraft");
    });
    return tree;
  };
  const auto before = home_now();
  while_downloading = [&] {
    fs::rename(game, moved);
    fs::create_directory_symlink(env.home(), game);
    give(game, kPlayer);
  };
  Outcome played = invoke("play");
  ASSERT_EQ(played.code, 0) << played.first() << played.err;
  EXPECT_TRUE(fs::is_symlink(game));
  EXPECT_EQ(testkit::tree_changes(before, home_now()), "");
  EXPECT_EQ(read_text(moved / "mods/zelk-core.jar"), "server mod");
  for (const char* written :
       {"options.txt", "managed-files.json", "config/tavenmoor-client.properties", "versions"})
    EXPECT_TRUE(fs::exists(moved / written)) << written;
}

// The player's mods folder is a link to a folder another user can write in
// (as measured: a /tmp-like folder that other user made first, open to all,
// with a jar of theirs): refused with its sentence, nothing goes there and
// nothing is played from it.
TEST_F(ChosenGameFolder, ALinkedModsFolderOtherUsersCanWriteIsRefused) {
  const fs::path game = env.root() / "spellen/zelk";
  const fs::path shared = env.root() / "gedeeld";
  const fs::path target = shared / "mods";
  give(env.root(), kPlayer);
  choose_and_play(game);
  fs::create_directories(shared);
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  write_text(target / "evil.jar", "not the player's");
  give(target, kOtherUser);
  fs::permissions(target, fs::perms::all);
  fs::remove_all(game / "mods");
  fs::create_directory_symlink(target, game / "mods");
  ASSERT_EQ(::lchown((game / "mods").c_str(), kPlayer, kPlayer), 0);

  const auto before = testkit::snapshot_tree(target);
  Outcome played = invoke("play");
  EXPECT_EQ(played.code, 1) << played.err;
  EXPECT_EQ(played.refusal(),
            "In de map " + (game / "mods").string() + " (een link naar " + target.string() +
                ") kunnen ook andere gebruikers van deze computer bestanden neerzetten of "
                "vervangen; daarin schrijft en verwijdert de launcher niets. Laat de link naar "
                "een eigen map wijzen of zet er een gewone map neer.");
  EXPECT_EQ(played.kind(), "no_access");
  EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(target)), "");
}

// A folder of the player's own that an older version never played in, with a
// planted list of managed files or migration marker (as measured): it is not
// taken as the launcher's, so a play and clearing the cache delete nothing of
// the player's there. It is the first look of this data folder, when a
// folder an older version did play in is taken over.
class PlantedProof : public ChosenGameFolder,
                     public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(PlantedProof, AdoptsNothing) {
  const auto& [planted, text] = GetParam();
  const fs::path game = env.home() / "Documenten/spel";
  const std::map<std::string, std::string> own = {{"mods/own.jar", "jar of the player"},
                                                  {"logs/own.log", "log of the player"},
                                                  {"crash-reports/own.txt", "report"},
                                                  {"natives/own.so", "library of the player"}};
  for (const auto& [name, bytes] : own) write_text(game / name, bytes);
  write_text(game / planted, text);
  give(env.root(), kPlayer);
  set_client_dir(game.string());
  ASSERT_FALSE(fs::exists(data / "game-folder-adopted"));
  Outcome played = invoke("play");
  EXPECT_EQ(played.code, 0) << played.first() << played.err;
  // Clearing says what it left alone, and why.
  Outcome cleared = invoke("clear_cache");
  ASSERT_EQ(cleared.code, 0) << cleared.first() << cleared.err;
  EXPECT_EQ(nlohmann::json::parse(cleared.first()).value("leftAlone", ""),
            "In " + game.string() +
                " heeft de launcher niets opgeruimd: die map heeft de launcher niet zelf gemaakt, "
                "dus de logs, crashrapporten en natives daarin kunnen van jou zijn. Ruim ze zelf "
                "op als je ze niet meer nodig hebt.");
  for (const auto& [name, bytes] : own) EXPECT_EQ(read_text(game / name), bytes) << name;
  EXPECT_FALSE(fs::exists(game / gamedir::kMadeMarker));
  EXPECT_EQ(read_text(game / "mods/zelk-core.jar"), "server mod");
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedProof,
                         ::testing::Values(std::pair{"managed-files.json", "[]"},
                                           std::pair{".tavenmoor-migrated", "1\n"}),
                         [](const auto& info) {
                           return std::string(info.param.first[0] == '.' ? "migration_marker"
                                                                         : "managed_files");
                         });

// Every other command that writes into the game folder or deletes from it
// (and the share, which sends to the address the folder holds) judges the
// folder again, as play does: one the player chose that has become another
// user's (who lets the player's group write in it), or open to every user,
// is refused with the sentence that says why, and nothing in it changes.
class WritersOfTheGameFolder : public GameFolderAsAPlayer {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    // Should a check be missing, the mod site and the Java service asked are
    // this one (404 to everything), never the real ones.
    site.start();
    GameFolderAsAPlayer::SetUp();
    endpoints = env.root() / "endpoints.json";
    write_text(endpoints, R"({"modrinth_api":")" + site.base_url() +
                              R"(/v2","java_distribution":")" + site.base_url() + R"("})");
  }

  // The player's game folder as play left it, with an extra mod, a chosen
  // shader pack and a screenshot.
  void plant(const fs::path& game) {
    fs::remove_all(game);
    const std::string jar = "extra mod";
    write_text(game / "mods-extra/extra.jar", jar);
    write_text(game / "mods/extra.jar", jar);
    write_text(
        game / "mods-extra/extra-mods.json",
        R"({"mods":[{"projectId":"P1","slug":"extra","title":"Extra","fileName":"extra.jar",)"
        R"("sha512":")" +
            crypto::sha512_hex(jar) +
            R"(","enabled":true,"requiredBy":[],"source":"gebruiker"}],)"
            R"("shaderPack":"S1","shaderFile":"pack.zip"})");
    write_text(game / "shaderpacks/pack.zip", "pack");
    write_text(game / "config/iris.properties", "enableShaders=true\nshaderPack=pack.zip\n");
    write_text(game / "options.txt", "fullscreen:false\n");
    write_text(game / "screenshots/shot.png", "png");
    write_text(game / gamedir::kMadeMarker, "1\n");
    give(env.root(), kPlayer);
  }

  testkit::FakeHttpServer site;
};

TEST_F(WritersOfTheGameFolder, RefuseAFolderThatBecameAnotherUsersOrOpenToAll) {
  const fs::path game = env.home() / "Spellen/zelk";
  const std::string dir = base::json::quote(game.string());
  const std::pair<const char*, std::string> uses[] = {
      {"mods_install", R"({"projectId":"P2"})"},
      {"mods_toggle", R"({"projectId":"P1","enabled":false})"},
      {"mods_uninstall", R"({"projectId":"P1"})"},
      {"select_shader_pack", "{}"},
      {"set_shaders", R"({"enabled":false})"},
      {"set_voice_chat", R"({"enabled":true})"},
      {"set_emotecraft", R"({"enabled":true})"},
      {"save_voice_settings", R"({"voice":{"muted":true}})"},
      {"save_settings", R"({"settings":{"clientDir":)" + dir + R"(,"fullscreen":true}})"},
      {"gallery_delete",
       R"({"path":)" + base::json::quote((game / "screenshots/shot.png").string()) + "}"},
      {"gallery_set_webhook", R"({"url":"https://discord.com/api/webhooks/1/geheim"})"},
      {"gallery_share",
       R"({"path":)" + base::json::quote((game / "screenshots/shot.png").string()) + "}"},
      {"cosmetics_sync", "{}"},
      {"download_java", "{}"},
      {"open_dir", R"({"which":"game"})"},
      {"open_dir", R"({"which":"screenshots"})"},
  };
  struct Change {
    const char* name;
    void (*apply)(const fs::path& game);
    std::string why;
  };
  // Each change leaves the player able to write there as far as the system
  // goes, so only the check stands between a command and the files.
  const Change changes[] = {
      {"another user's, who lets the player write in it",
       [](const fs::path& game) {
         for (fs::recursive_directory_iterator it(game), end; it != end; ++it) {
           ASSERT_EQ(::lchown(it->path().c_str(), kOtherUser, kOtherUser), 0) << it->path();
           fs::permissions(it->path(), fs::perms::others_write, fs::perm_options::add);
         }
         // The folder itself open to none but its owner: whose it is is what
         // the sentence names.
         ASSERT_EQ(::chown(game.c_str(), kOtherUser, kOtherUser), 0);
         fs::permissions(game, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
       },
       "De ZELK-map " + game.string() + " is van een andere gebruiker van deze computer" +
           std::string(kNothingThere)},
      {"open to every user", [](const fs::path& game) { fs::permissions(game, fs::perms::all); },
       open_to_others_text(game) + std::string(kNothingThere)},
      {"writable for a group of other users",
       [](const fs::path& game) {
         ASSERT_EQ(::chown(game.c_str(), kPlayer, kUsersGroup), 0);
         fs::permissions(game, fs::perms::group_all, fs::perm_options::add);
       },
       group_write_text(game, game, "users")},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    plant(game);
    set_client_dir(game.string());
    change.apply(game);
    for (const auto& [command, args] : uses) {
      SCOPED_TRACE(std::string(command) + " " + args);
      const auto before = testkit::snapshot_tree(game);
      Outcome used = invoke(command, args);
      EXPECT_EQ(used.code, 1) << used.err;
      EXPECT_EQ(used.refusal(), change.why);
      EXPECT_EQ(used.kind(), "no_access");
      EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(game)), "");
    }
  }
}

}  // namespace
}  // namespace game_folder_as_player
