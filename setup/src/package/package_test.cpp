/*
 * Runs the package's install and uninstall functions against a temporary home folder and checks
 * what they leave on disk and in the registry. A shared fixture supplies three small payload
 * files, the options that point at them and a stream for messages. Tests prepare the folders or
 * the uninstall entry first, call the function, then read back files, modes, entry values and
 * Dutch messages. Several tests loop over a table of cases within one fixture, so their loops must
 * reset what the previous case left, or a later case would pass or fail on old state.
 */
#include "setup/src/package/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "base/files/files.h"
#include "platform/registry/registry.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "testing/eventually.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace setup::package {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;

// Makes a view of the string's own characters without copying them, so the string must outlive the
// payload entry and must not change size meanwhile. Pass a named string, not a temporary.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Holds the environment, the payload and the options for one test. GoogleTest builds a new fixture
// for each test, so changes to the options or the entry's expected values do not carry over
// between tests, though they do between the cases of one loop.
class Package : public ::testing::Test {
 protected:
  // Creates the desktop folder up front, because the shortcut tests expect an entry there. The
  // payload's order matters too: the install list is later compared line by line, with these three
  // names in this order.
  void SetUp() override {
    fs::create_directories(env.home() / "Desktop");
    options.files = {{kLauncherExe, bytes_of(launcher), 0755},
                     {kIconFile, bytes_of(icon), 0644},
                     {kPackageUninstaller, bytes_of(uninstaller), 0755}};
  }
  // The default folder, where an install ends up when no uninstall entry names a usable one.
  fs::path dir() const { return env.data_home() / "TavenMoor Launcher"; }
  // Reads one text value of the uninstall entry. A missing key, a failed read and a missing value
  // all give nullopt, so a test that expects nullopt cannot tell them apart.
  std::optional<std::string> value(const std::string& name) {
    auto key = Key::open(Hive::current_user,
                         std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName),
                         platform::registry::Access::read);
    if (!key) return std::nullopt;
    auto v = key->get_text(name);
    return v && *v ? std::optional(**v) : std::nullopt;
  }

  testkit::TempEnv env;
  std::string launcher = "#!/bin/sh\npwd > \"$HOME/launcher-started\"\n";
  std::string icon = "png";
  std::string uninstaller = "#!/bin/sh\nexit 0\n";
  // The spans in here point into the three strings above, which are declared earlier and so are
  // destroyed later.
  InstallOptions options;
  std::ostringstream err;
};

TEST_F(Package, OnlyTheSilentAndUpdaterSwitchesInstall) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool installs, restarts, usage_out, usage_err;
  };
  // The columns after the code are installs, restarts, usage on out and usage on err. The "--help"
  // row expects kInstalled only because that constant is 0; its installs column is false.
  const Case cases[] = {
      {{"/S"}, kInstalled, true, false, false, false},
      {{"/P", "/R"}, kInstalled, true, true, false, false},
      {{"--help"}, kInstalled, false, false, true, false},
      {{}, kFailed, false, false, false, true},
      {{"/s"}, kFailed, false, false, false, true},
      {{"-h"}, kFailed, false, false, false, true},
      {{"/P"}, kFailed, false, false, false, true},
      {{"/R"}, kFailed, false, false, false, true},
      {{"/R", "/P"}, kFailed, false, false, false, true},
      {{"/S", "/S"}, kFailed, false, false, false, true},
      {{"/S", "--help"}, kFailed, false, false, false, true},
      {{"/S", "/D=/elders"}, kFailed, false, false, false, true},
      {{"/P", "/R", "x"}, kFailed, false, false, false, true},
      {{"--install"}, kFailed, false, false, false, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    // The parser expects the program's own name first, so an empty case still passes one argument.
    std::vector<std::string> args{"TavenMoor-Launcher-installer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(parse_package_args(args).restart, c.restarts) << shown;
    std::ostringstream out, errors;
    // The options go in by value, so a restart asked for by "/P /R" cannot leak into the next
    // case.
    EXPECT_EQ(run_package(args, options, out, errors), c.code) << shown << errors.str();
    EXPECT_EQ(fs::exists(dir() / "tavenmoor-launcher"), c.installs) << shown;
    EXPECT_EQ(value("InstallLocation").has_value(), c.installs) << shown;
    EXPECT_EQ(out.str().find("Gebruik: ") != std::string::npos, c.usage_out) << shown;
    EXPECT_EQ(errors.str().find("Gebruik: ") != std::string::npos, c.usage_err) << shown;
    // Takes the folder and the entry away again. Without this the "--help" case, which follows "/P
    // /R", would find the launcher and InstallLocation of that install and fail its checks for
    // false.
    if (c.installs) {
      (void)base::remove_tree(dir());
      (void)platform::registry::delete_key_tree(
          Hive::current_user, std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName));
    }
  }
}

// The folder is one argument, so its spaces are kept without quotes. "_?=" with nothing after it
// counts as not given and falls back to the program's own folder.
TEST_F(Package, TheUninstallersFolder) {
  EXPECT_EQ(uninstall_dir_from_args({"u", "/S", "_?=/a b/c"}, "/own"), "/a b/c");
  EXPECT_EQ(uninstall_dir_from_args({"u", "/S"}, "/own"), "/own");
  EXPECT_EQ(uninstall_dir_from_args({"u", "_?="}, "/own"), "/own");
}

TEST_F(Package, InstallsFilesListEntryAndShortcuts) {
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  EXPECT_EQ(testkit::read_text(dir() / "tavenmoor-launcher"), launcher);
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "tavenmoor-launcher").c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100755 becomes 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((dir() / "icon.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The list ends with its own name, since the uninstaller removes what the list names and would
  // otherwise leave the list behind.
  EXPECT_EQ(testkit::read_text(dir() / "uninstall.list"),
            "tavenmoor-launcher\nicon.png\nuninstall\nuninstall.list\n");
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "temporary left: " << e.path();
  EXPECT_EQ(value("InstallLocation"), dir().string());
  // The quotes are part of the stored value; the default folder's name contains a space.
  EXPECT_EQ(value("UninstallString"), "\"" + (dir() / "uninstall").string() + "\"");
  EXPECT_EQ(value("DisplayName"), "ZELK RP Launcher");
  const std::string shortcut = testkit::read_text(env.home() / "Desktop/ZELK RP Launcher.desktop");
  // The line break after the closing quote makes sure that the command has no arguments.
  EXPECT_NE(shortcut.find("Exec=\"" + (dir() / "tavenmoor-launcher").string() + "\"\n"),
            std::string::npos)
      << shortcut;
  ASSERT_EQ(::stat((env.home() / "Desktop/ZELK RP Launcher.desktop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(testkit::read_text(env.data_home() / "applications/ZELK RP Launcher.desktop"),
            shortcut);
  EXPECT_FALSE(fs::exists(env.home() / "launcher-started"));
}

TEST_F(Package, InstallsWhereTheEntrySaysAndReplacesLinksNotTheirTargets) {
  const fs::path custom = env.root() / "Mijn Programmas/ZELK";
  auto key = Key::create(Hive::current_user,
                         std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName));
  ASSERT_TRUE(key && key->set_text("InstallLocation", custom.string()));
  testkit::write_text(env.root() / "victim", "keep");
  // The older launcher is what makes this folder count as an earlier install, and writing it also
  // creates the folder that the link below needs.
  testkit::write_text(custom / "tavenmoor-launcher", "older launcher");
  fs::create_symlink(env.root() / "victim", custom / "icon.png");
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  EXPECT_EQ(testkit::read_text(custom / "icon.png"), icon);
  // Reading icon.png alone proves little, because a write through the link would read back the
  // same. The target's unchanged text shows that the link itself was replaced.
  EXPECT_EQ(testkit::read_text(env.root() / "victim"), "keep");
  // What the install replaced is not kept once it is whole.
  for (const fs::path& folder : {custom, env.home() / "Desktop"}) {
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left: " << e.path();
  }
}

// The entry may name any folder. Only one that is new, empty or already ours
// gets the files; any other stays as it was and the default folder is used.
TEST_F(Package, InstallsOnlyIntoAFolderThatIsNewEmptyOrOurs) {
  const fs::path desktop = env.home() / "Desktop";
  const fs::path docs = env.root() / "Documenten";
  // The target does not exist yet; it comes into being when the player's files are written below,
  // before the first install.
  fs::create_directory_symlink(docs, env.root() / "docs-link");
  fs::create_directory_symlink(env.home(), env.root() / "home-link");
  fs::create_directories(env.root() / "leeg");
  testkit::write_text(env.root() / "eerder/tavenmoor-launcher", "older launcher");
  struct Case {
    std::string name;
    fs::path location;
    bool used;
  };
  // Order matters for "nieuw/../Documenten": it runs while "nieuw" does not exist, and the later
  // "new folder" case creates it.
  const std::vector<Case> cases = {
      {"root", "/", false},
      {"home", env.home(), false},
      {"data home", env.data_home(), false},
      {"config home", env.config_home(), false},
      {"desktop", desktop, false},
      {"link to a folder", env.root() / "docs-link", false},
      {"desktop through a linked parent", env.root() / "home-link/Desktop", false},
      {"dot-dot", dir() / "..", false},
      {"dot-dot to a new folder", env.root() / "nieuw/../Documenten", false},
      {"a user's folder", docs, false},
      {"new folder", env.root() / "nieuw/ZELK", true},
      {"empty folder", env.root() / "leeg", true},
      {"earlier install", env.root() / "eerder", true},
  };
  // The player's own files in every folder that must stay as it was.
  const std::vector<fs::path> watched = {env.home(), env.data_home(), env.config_home(), desktop,
                                         docs};
  // Every file but sub-folders (the default folder lies in the data folder)
  // and the shortcut the package puts on the desktop.
  auto listing = [](const fs::path& folder) {
    // A map sorts by name, so two listings compare equal whatever order the directory is read in.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      if (e.is_directory() || name == "ZELK RP Launcher.desktop") continue;
      files[name] = testkit::read_text(e.path());
    }
    return files;
  };
  // "icon.png" and "uninstall" are names the package writes itself, so an install into the wrong
  // folder would overwrite them. "tavenmoor-launcher.txt" only begins like the launcher and must
  // not make a folder count as ours.
  for (const auto& folder : watched) {
    for (std::string_view name : {"icon.png", "uninstall", "tavenmoor-launcher.txt", "notes.txt"})
      testkit::write_text(folder / name, "van de speler: " + std::string(name));
  }
  std::map<fs::path, std::map<std::string, std::string>> before;
  for (const auto& folder : watched) before[folder] = listing(folder);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears the default folder, so a launcher found there comes from this case. The error code
    // overload keeps a failure from throwing.
    fs::remove_all(dir(), ec);
    err.str("");
    // The entry is set again for each case, because every install rewrites InstallLocation with
    // the folder it really used.
    auto key = Key::create(Hive::current_user,
                           std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName));
    ASSERT_TRUE(key && key->set_text("InstallLocation", c.location.string()));
    ASSERT_EQ(install(options, err), kInstalled) << err.str();
    const fs::path target = c.used ? c.location : dir();
    EXPECT_EQ(testkit::read_text(target / "tavenmoor-launcher"), launcher);
    EXPECT_EQ(value("InstallLocation"), target.string());
    if (!c.used) {
      EXPECT_NE(err.str().find("De map " + c.location.string() +
                               " uit de deïnstallatiegegevens wordt niet gebruikt ("),
                std::string::npos)
          << err.str();
    }
    for (const auto& folder : watched) EXPECT_EQ(listing(folder), before[folder]) << folder;
  }
  // The root folder is not among the watched ones, so the "root" case is checked here.
  EXPECT_FALSE(fs::exists("/tavenmoor-launcher"));
  EXPECT_FALSE(fs::exists("/uninstall.list"));
}

TEST_F(Package, PassiveRestartStartsTheLauncherInItsFolder) {
  options.restart_launcher = true;
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  const fs::path record = env.home() / "launcher-started";
  // The launcher runs as a process of its own, so its record may come after install returns.
  // Waiting for text rather than for the file matters: the shell creates the file before pwd
  // writes to it.
  EXPECT_TRUE(testkit::eventually([&] { return !testkit::read_text(record).empty(); }));
  EXPECT_EQ(testkit::read_text(record), dir().string() + "\n");
}

// The flag is already set when install begins, so not even the folder may be created.
TEST_F(Package, CancelledBeforeTheNextFile) {
  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  EXPECT_EQ(install(options, err), kCancelled);
  EXPECT_FALSE(fs::exists(dir()));
}

// An install that fails once its files are in place takes back what it had
// added, so no launcher folder is left that no entry names and no desktop
// entry starts; what it replaced comes back as it was: an earlier install
// stays whole, and so do the player's own files under the package's names.
// Each failure is a file where a folder must be, which stops root as well.
TEST_F(Package, AFailedEntryOrDesktopEntryTakesTheInstallBack) {
  const fs::path registry = env.config_home() / "tavenmoor-registry";
  const fs::path apps = env.data_home() / "applications";
  const fs::path desktop = env.home() / "Desktop";
  const fs::path desktop_entry = desktop / "ZELK RP Launcher.desktop";
  struct Case {
    std::string name;
    bool earlier_install;
    bool players_files;
    fs::path blocked;
    std::string said;
  };
  const Case cases[] = {
      {"entry", false, false, registry, "De deïnstallatiegegevens schrijven mislukt: "},
      {"desktop entries", false, false, apps, "De snelkoppelingen maken mislukt: "},
      {"desktop entries over an earlier install", true, false, apps,
       "De snelkoppelingen maken mislukt: "},
      {"entry over the player's files", false, true, registry,
       "De deïnstallatiegegevens schrijven mislukt: "},
      {"desktop entries over the player's files", false, true, apps,
       "De snelkoppelingen maken mislukt: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the registry folder as well drops the entry of the case before.
    for (const fs::path& p : {dir(), registry, apps, desktop_entry}) fs::remove_all(p);
    err.str("");
    testkit::write_text(desktop / "notities.txt", "van de speler");
    if (c.earlier_install) {
      ASSERT_EQ(install(options, err), kInstalled) << err.str();
      // The successful install made a folder at this path, which must go before a plain file can
      // take its name.
      fs::remove_all(c.blocked);
    }
    if (c.players_files) {
      testkit::write_text(dir() / "tavenmoor-launcher", "#!/bin/sh\nexec mijn-eigen-launcher\n");
      // Owner-only rights differ from the 0755 the package gives its launcher.
      fs::permissions(dir() / "tavenmoor-launcher", fs::perms::owner_all);
      testkit::write_text(dir() / "icon.png", "mijn eigen icoon");
      testkit::write_text(desktop_entry, "[Desktop Entry]\nName=Mijn eigen snelkoppeling\n");
    }
    testkit::write_text(c.blocked, "geen map");
    // Taken after the blocking file is written, and before the install that must fail. In the
    // cases without earlier files the folder is absent, and it must be absent again afterwards.
    const auto folder_before = testkit::snapshot_tree(dir());
    const auto desktop_before = testkit::snapshot_tree(desktop);

    EXPECT_EQ(install(options, err), kFailed);
    EXPECT_EQ(testkit::tree_changes(folder_before, testkit::snapshot_tree(dir())), "");
    EXPECT_EQ(testkit::tree_changes(desktop_before, testkit::snapshot_tree(desktop)), "");
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("Wat deze installatie al had neergezet, is weer weggehaald."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(testkit::read_text(c.blocked), "geen map");
    EXPECT_EQ(testkit::read_text(env.home() / "Desktop/notities.txt"), "van de speler");
    if (c.earlier_install) {
      EXPECT_EQ(testkit::read_text(dir() / "tavenmoor-launcher"), launcher);
      EXPECT_EQ(testkit::read_text(dir() / "uninstall.list"),
                "tavenmoor-launcher\nicon.png\nuninstall\nuninstall.list\n");
      // Still readable, because the earlier install case blocks the applications folder and not
      // the registry.
      EXPECT_EQ(value("InstallLocation"), dir().string());
      EXPECT_TRUE(fs::exists(desktop_entry));
    } else {
      EXPECT_EQ(fs::exists(dir()), c.players_files);
      EXPECT_EQ(value("InstallLocation"), std::nullopt);
      EXPECT_EQ(fs::exists(desktop_entry), c.players_files);
    }
    fs::remove(c.blocked);
  }
}

TEST_F(Package, UninstallRemovesWhatItInstalledOnly) {
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  // A file the install list does not name, so it must survive, and its presence keeps the folder
  // from being removed.
  testkit::write_text(dir() / "TavenMoor-Uninstall", "setup copy");
  testkit::write_text(env.data_home() / "applications/other.desktop", "x");
  EXPECT_EQ(uninstall(dir(), err), kInstalled) << err.str();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"TavenMoor-Uninstall"});
  EXPECT_FALSE(fs::exists(env.home() / "Desktop/ZELK RP Launcher.desktop"));
  EXPECT_FALSE(fs::exists(env.data_home() / "applications/ZELK RP Launcher.desktop"));
  EXPECT_FALSE(fs::exists(env.data_home() / "applications/ZELK RP Launcher verwijderen.desktop"));
  EXPECT_TRUE(fs::exists(env.data_home() / "applications/other.desktop"));
  EXPECT_EQ(value("InstallLocation"), std::nullopt);

  // Once the setup's copy is gone too, the folder goes with the last file.
  ASSERT_EQ(install(options, err), kInstalled);
  EXPECT_EQ(uninstall(dir(), err), kInstalled);
  // Leaves an empty folder, so the next round installs and uninstalls with nothing foreign in it
  // and the folder itself must disappear.
  fs::remove(dir() / "TavenMoor-Uninstall");
  ASSERT_EQ(install(options, err), kInstalled);
  EXPECT_EQ(uninstall(dir(), err), kInstalled);
  EXPECT_FALSE(fs::exists(dir()));
}

// The home folder has no install list, so the uninstaller must fail and leave the files there
// alone.
TEST_F(Package, UninstallRefusesAFolderThatIsNotAnInstallation) {
  testkit::write_text(env.home() / "notes.txt", "x");
  EXPECT_EQ(uninstall(env.home(), err), kFailed);
  EXPECT_TRUE(fs::exists(env.home() / "notes.txt"));
}

}  // namespace
}  // namespace setup::package
