#include "launcher/src/gamedir/folder_check.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

#include "base/files/files.h"
#include "launcher/src/gamedir/choice.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace gamedir {
namespace {

namespace fs = std::filesystem;
using test_support::checked_game_dir;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// A user of this machine other than the one running the tests.
constexpr uid_t kOtherUser = 65534;
constexpr std::string_view kNeedsRoot =
    "giving a folder to another user needs root (chown); run the tests as root to cover it";

// A group the test runner may give a folder to that is not its own private
// group (others in it could write there); none when it has no such group.
std::optional<gid_t> shared_group() {
  if (::geteuid() == 0) return 100;  // "users", any group but root's own
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  groups.push_back(::getegid());
  const passwd* me = ::getpwuid(::geteuid());
  for (gid_t gid : groups) {
    const group* g = ::getgrgid(gid);
    if (!me || !g || std::string_view(g->gr_name) != me->pw_name || gid != me->pw_gid) return gid;
  }
  return std::nullopt;
}

// The runner's private group (the group of its name that is its own), if
// it has one.
std::optional<gid_t> private_group() {
  if (::geteuid() == 0) return 0;
  const passwd* me = ::getpwuid(::geteuid());
  const group* g = me ? ::getgrgid(me->pw_gid) : nullptr;
  if (!g || std::string_view(g->gr_name) != me->pw_name) return std::nullopt;
  for (char** m = g->gr_mem; *m; ++m)
    if (std::string_view(*m) != me->pw_name) return std::nullopt;
  return me->pw_gid;
}

// `folder`, made, with group write for `gid`.
fs::path group_writable(const fs::path& folder, gid_t gid) {
  fs::create_directories(folder);
  EXPECT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), gid), 0) << folder;
  fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
  return folder;
}

// The judgement by where a folder leads, for any user running the tests.
// (The spellings of each refused folder, the write check and the uses that
// follow run as an ordinary user in launcher/game_folder_user_test.cpp.)
TEST(GameDirProblem, JudgedByWhereItLeads) {
  using enum FolderProblem;
  struct Case {
    const char* name;
    std::function<fs::path(const TempEnv&)> arrange;
    std::optional<FolderProblem> problem;
  };
  const Case cases[] = {
      {"relative", [](const TempEnv&) { return fs::path("Spellen/.zelk"); }, relative},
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
      {"/proc/self/cwd: the working folder, the home folder here",
       [](const TempEnv& e) {
         fs::current_path(e.home());
         return fs::path("/proc/self/cwd");
       },
       personal},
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
  const fs::path working_folder = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    EXPECT_EQ(game_dir_problem(c.arrange(env)), c.problem);
    fs::current_path(working_folder);
  }
}

// A group may write only when it is the player's own private group.
TEST(GameDirProblem, GroupWriteOfThePlayersOwnGroupIsFine) {
  const auto gid = private_group();
  if (!gid) GTEST_SKIP() << "the runner has no private group of its own";
  TempEnv env;
  EXPECT_EQ(game_dir_problem(group_writable(env.root() / "eigen-groep", *gid)), std::nullopt);
  group_writable(env.root() / "eigen-ouder", *gid);
  EXPECT_EQ(game_dir_problem(env.root() / "eigen-ouder/zelk"), std::nullopt);
}

// A group that other users may be in: refused, with where, which group and
// the fix, both when chosen and at a use.
TEST(GameDirProblem, GroupWriteOfAnotherGroupCountsAsOpen) {
  const auto gid = shared_group();
  if (!gid) GTEST_SKIP() << "the runner belongs to no group but its own private one";
  TempEnv env;
  // The folder itself, or one on its way.
  EXPECT_EQ(game_dir_problem(group_writable(env.root() / "gedeeld", *gid)), FolderProblem::shared);
  const fs::path parent = group_writable(env.root() / "gedeelde ouder", *gid);
  fs::create_directories(parent / "zelk");
  EXPECT_EQ(game_dir_problem(parent / "zelk"), FolderProblem::shared);
  EXPECT_EQ(game_dir_problem(parent / "nieuw"), FolderProblem::shared);

  const group* g = ::getgrgid(*gid);
  const std::string name = g ? g->gr_name : std::to_string(*gid);
  const std::string where = " schrijven in " + parent.string();
  const std::string fix = "chmod g-w '" + parent.string() + "'";
  EXPECT_EQ(judge_choice((parent / "zelk").string()).error().text(),
            std::string(kSharedFolderText) + " Hier mag de groep " + name + where +
                ": haal dat schrijfrecht weg met " + fix + ", of kies een andere map.");
  EXPECT_EQ(open_game_dir(parent / "zelk").error().text(),
            "In de ZELK-map " + (parent / "zelk").string() +
                " kunnen ook andere gebruikers van deze computer bestanden neerzetten of "
                "vervangen, want de groep " +
                name + " mag" + where +
                ". De launcher schrijft en verwijdert daar niets. Haal dat schrijfrecht weg met " +
                fix + ", of kies bij Instellingen › Opslag een andere map.");
}

// Every folder on the way must be the player's or root's: another user's,
// though no one else may write in it, can have anything put in place of
// the next step. Through a link too, and a folder the walk has yet to make
// counts the same.
TEST(GameDirProblem, AFolderOnTheWayOfAnotherUserCountsAsOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  TempEnv env;
  const fs::path theirs = env.root() / "van-een-ander";
  fs::create_directories(theirs / "zelk");
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(theirs, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory_symlink(theirs / "zelk", env.root() / "link");
  for (const fs::path& game : {theirs / "zelk", theirs / "nieuw", env.root() / "link"}) {
    SCOPED_TRACE(game);
    EXPECT_EQ(game_dir_problem(game), FolderProblem::shared);
    EXPECT_FALSE(open_game_dir(game));
  }
  EXPECT_FALSE(fs::exists(theirs / "nieuw"));
  // The player's own folder, or root's, is fine.
  ASSERT_EQ(::chown(theirs.c_str(), 0, 0), 0);
  EXPECT_EQ(game_dir_problem(theirs / "zelk"), std::nullopt);
}

TEST(GameDirProblem, AnotherUsersFolderIsRefusedWithASentenceNamingIt) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  TempEnv env;
  const fs::path game = env.root() / "spel";
  fs::create_directories(game);
  EXPECT_TRUE(open_game_dir(game));
  ASSERT_EQ(::chown(game.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(game_dir_problem(game), FolderProblem::not_ours);
  auto refused = open_game_dir(game);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::no_access);
  EXPECT_EQ(refused.error().text(),
            "De ZELK-map " + game.string() +
                " is van een andere gebruiker van deze computer; daarin schrijft en verwijdert de "
                "launcher niets. Kies bij Instellingen › Opslag een andere map.");
}

TEST(OpenGameDir, AFolderOpenToAllIsRefusedWithASentenceNamingIt) {
  TempEnv env;
  const fs::path game = env.root() / "spel";
  fs::create_directories(game);
  fs::permissions(game, fs::perms::all);
  auto refused = open_game_dir(game);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::no_access);
  EXPECT_EQ(refused.error().reason(), base::Reason::game_folder);
  EXPECT_EQ(refused.error().text(),
            "In de ZELK-map " + game.string() +
                " kunnen ook andere gebruikers van deze computer bestanden neerzetten of vervangen;"
                " daarin schrijft en verwijdert de launcher niets. Kies bij Instellingen › Opslag "
                "een andere map.");
}

// The folder that was judged is the folder worked in: its name swapped for
// a link to the home folder afterwards leads nothing there.
TEST(OpenGameDir, TheOpenedFolderIsTheOneWorkedIn) {
  TempEnv env;
  const fs::path game = env.home() / "Spellen/zelk";
  const paths::GameDir opened = checked_game_dir(game);
  fs::rename(game, env.root() / "verplaatst");
  fs::create_directory_symlink(env.home(), game);
  const auto home_now = testkit::snapshot_tree(env.home());
  ASSERT_TRUE(base::write_file_atomic(opened.below("options.txt"), "fov:1\n"));
  ASSERT_TRUE(base::write_file_atomic(opened.below("config/a.properties"), "a=1\n",
                                      base::FileAccess::usual, base::MakeFolders::yes));
  EXPECT_EQ(read_text(env.root() / "verplaatst/options.txt"), "fov:1\n");
  EXPECT_EQ(read_text(env.root() / "verplaatst/config/a.properties"), "a=1\n");
  EXPECT_EQ(testkit::tree_changes(home_now, testkit::snapshot_tree(env.home())), "");
  // Opened again, the name is judged for where it leads now.
  EXPECT_EQ(open_game_dir(game).error(), game_dir_refusal(FolderProblem::personal, game));
}

// A folder made for the game is the player's alone, whatever the umask; one
// that is missing is made only when asked, and a reader finds none.
TEST(OpenGameDir, MadeOnlyWhenAskedAndOnlyForThePlayer) {
  TempEnv env;
  const fs::path game = env.home() / "Spellen/nieuw/zelk";
  EXPECT_EQ(open_game_dir(game, base::MakeFolders::no).error(), base::os_error(ENOENT));
  auto none = open_game_dir_if_present(game);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(env.home() / "Spellen"));

  const mode_t old_mask = ::umask(0);
  auto made = open_game_dir(game);
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().text();
  for (const fs::path& folder : {env.home() / "Spellen", env.home() / "Spellen/nieuw", game})
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << folder;
  EXPECT_EQ(made->real(), game);
  auto present = open_game_dir_if_present(game);
  ASSERT_TRUE(present && present->has_value());
}

// The player's link at mods is followed only to a folder that may be used,
// judged where it leads; a use below one that may not is refused with a
// sentence that names the link. The rest of the folder stays usable.
TEST(OpenGameDir, ThePlayersLinkAtModsIsJudgedWhereItLeads) {
  struct Case {
    const char* name;
    std::function<fs::path(const TempEnv&)> target;  // what the link names
    std::string refusal;  // the sentence after the link's name; empty: followed
  };
  const std::string tail =
      "; daarin schrijft en verwijdert de launcher niets. Laat de link naar een eigen map wijzen "
      "of zet er een gewone map neer.";
  const Case cases[] = {
      {"the player's own folder",
       [](const TempEnv& e) {
         fs::create_directories(e.home() / "Documenten/mods");
         return e.home() / "Documenten/mods";
       },
       ""},
      {"inside the official launcher's folder",
       [](const TempEnv& e) {
         fs::create_directories(e.home() / ".minecraft/mods");
         return e.home() / ".minecraft/mods";
       },
       ""},
      {"a folder another user made anew, open to all, in a /tmp-like folder",
       [](const TempEnv& e) {
         fs::create_directories(e.root() / "gedeeld/mods");
         fs::permissions(e.root() / "gedeeld", fs::perms::all | fs::perms::sticky_bit);
         fs::permissions(e.root() / "gedeeld/mods", fs::perms::all);
         write_text(e.root() / "gedeeld/mods/evil.jar", "not the player's");
         return e.root() / "gedeeld/mods";
       },
       "In de {link} kunnen ook andere gebruikers van deze computer bestanden neerzetten of "
       "vervangen"},
      {"the home folder", [](const TempEnv& e) { return e.home(); },
       "De {link} is of bevat een persoonlijke map (zoals je thuismap, een map met je "
       "instellingen of gegevens, of de map van de launcher)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    const fs::path game = env.home() / "Spellen/zelk";
    fs::create_directories(game);
    const fs::path target = c.target(env);
    fs::create_directory_symlink(target, game / "mods");
    const auto before = testkit::snapshot_tree(target);
    const paths::GameDir opened = checked_game_dir(game);
    auto written = base::write_file_atomic(opened.below("mods/zelk-core.jar"), "jar");
    if (c.refusal.empty()) {
      ASSERT_TRUE(written) << written.error().text();
      EXPECT_EQ(read_text(target / "zelk-core.jar"), "jar");
      continue;
    }
    ASSERT_FALSE(written);
    std::string expected = c.refusal + tail;
    expected.replace(
        expected.find("{link}"), 6,
        "map " + (game / "mods").string() + " (een link naar " + target.string() + ")");
    EXPECT_EQ(written.error().text(), expected);
    EXPECT_EQ(written.error().kind(), base::ErrorKind::no_access);
    EXPECT_EQ(written.error().reason(), base::Reason::game_folder);
    // (The data folder may be made by the check itself.)
    EXPECT_EQ(
        testkit::tree_changes(before, testkit::snapshot_tree(target), {".local/share/ZELK RP"}),
        "");
    EXPECT_TRUE(base::write_file_atomic(opened.below("options.txt"), "fov:1\n"));
  }

  // A link that leads nowhere, or to a file.
  TempEnv env;
  const fs::path game = env.home() / "Spellen/zelk";
  fs::create_directories(game);
  fs::create_directory_symlink(env.root() / "schijf/mods", game / "mods");
  write_text(env.root() / "bestand", "x");
  fs::create_symlink(env.root() / "bestand", game / "resourcepacks");
  const paths::GameDir opened = checked_game_dir(game);
  auto missing = base::open_folder(opened.below("mods"), base::MakeFolders::yes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "De map " + (game / "mods").string() + " is een link naar " +
                                        (env.root() / "schijf/mods").string() +
                                        ", maar die map is er niet. Sluit de schijf met die map "
                                        "aan of zet er een gewone map neer.");
  EXPECT_EQ(missing.error().reason(), base::Reason::game_folder);
  EXPECT_FALSE(fs::exists(env.root() / "schijf"));
  EXPECT_EQ(base::open_folder(opened.below("resourcepacks")).error(),
            base::not_a_folder_error(game / "resourcepacks"));
}

TEST(MadeByLauncher, TheMarkerOrTheDefaultFolder) {
  TempEnv env;
  const paths::GameDir made = checked_game_dir(env.root() / "gemaakt");
  EXPECT_FALSE(made_by_launcher(made));
  ASSERT_TRUE(mark_made(made));
  EXPECT_EQ(read_text(env.root() / "gemaakt" / kMadeMarker), "1\n");
  EXPECT_TRUE(made_by_launcher(made));

  // A marker that is a link to one elsewhere does not count.
  const fs::path linked = env.root() / "gelinkt";
  fs::create_directories(linked);
  fs::create_symlink(env.root() / "gemaakt" / kMadeMarker, linked / kMadeMarker);
  EXPECT_FALSE(made_by_launcher(checked_game_dir(linked)));

  // The default folder is the launcher's by its place, but not a link there
  // to a folder of the player's.
  const fs::path standard = default_game_dir();
  EXPECT_TRUE(made_by_launcher(checked_game_dir(standard)));
  fs::remove(standard);
  fs::create_directories(env.home() / "Documenten");
  fs::create_directory_symlink(env.home() / "Documenten", standard);
  EXPECT_FALSE(made_by_launcher(checked_game_dir(standard)));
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
