/*
 * Runs the uninstall job against a temporary environment and checks what is left on disk, in the
 * registry and in the reported steps. The fixture registers an install folder before each test,
 * install() fills that folder, and run() starts the job with a fake app handle that collects the
 * step events. The uninstallers are small shell scripts that delete nothing, so whatever
 * disappears was removed by the job itself.
 */
#include <gtest/gtest.h>

#include "base/result/result.h"
#include "platform/registry/registry.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/jobs.h"
#include "setup/src/main/test_support.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using test_support::entry_path;

// Gives each "step" event as step number and percentage, in the order sent; labels are left out.
// Step 3 can occur twice, at 70 and at 85, when data is removed too.
std::vector<std::pair<int, double>> step_pairs(testkit::FakeAppHandle& app) {
  std::vector<std::pair<int, double>> out;
  for (const auto& p : app.payloads("step"))
    out.emplace_back(p["step"].get<int>(), p["pct"].get<double>());
  return out;
}

// The test framework builds a new fixture for each test, so environment, events and counter start
// fresh. SetUp registers dir() but does not create it; that is left to install().
class UninstallJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.home() / "Desktop");
    register_at(dir());
  }
  fs::path dir() const { return env.data_home() / "TavenMoor Launcher"; }
  fs::path apps() const { return env.data_home() / "applications"; }
  // Can be called again to point the same entry at another folder. A failed assertion in here ends
  // only this helper, not the test that called it.
  void register_at(const fs::path& location) {
    auto key = Key::create(Hive::current_user, entry_path());
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_text("InstallLocation", location.string()));
  }
  // An installation as the package leaves it, with `uninstaller` as its
  // uninstaller script (none when empty).
  void install(const std::string& uninstaller) {
    testkit::write_text(dir() / "tavenmoor-launcher", "launcher");
    testkit::write_text(dir() / "icon.png", "png");
    testkit::write_text(dir() / "TavenMoor-Uninstall", "setup");
    // The list leaves out TavenMoor-Uninstall, the uninstaller script and itself. The job has to
    // add those by their fixed names, or the folder would not end up empty and rmdir would leave
    // it.
    testkit::write_text(dir() / "uninstall.list", "tavenmoor-launcher\nicon.png\n../escape\n");
    if (!uninstaller.empty()) {
      testkit::write_text(dir() / "uninstall", uninstaller);
      // Without the execute bit the script could not be started at all.
      fs::permissions(dir() / "uninstall", fs::perms::owner_all);
    }
  }
  base::Result<void> run(bool remove_data = false) {
    // Passes only the callback that counts clearings; own_names stays empty, so just the three
    // fixed program names are used when data is removed.
    return test_support::uninstall_reporting_to(app, remove_data, {[this] { ++secrets_cleared; }});
  }

  testkit::TempEnv env;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  int secrets_cleared = 0;
};

TEST_F(UninstallJob, UninstallerRunsInPlaceWithTheFolderThenEverythingGoes) {
  // Kept outside the install folder, since that is gone by the time the record is read.
  const fs::path record = env.root() / "uninstaller-args";
  install("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + test_support::sh_quote(record.string()) +
          "\nexit 0\n");
  testkit::write_text(env.root() / "escape", "outside the folder");
  for (const fs::path& folder : {env.home() / "Desktop", apps()}) {
    for (std::string_view name : kShortcutNames)
      testkit::write_text(folder / (std::string(name) + ".desktop"), "[Desktop Entry]\n");
  }
  testkit::write_text(apps() / "ZELK RP Launcher verwijderen.desktop", "[Desktop Entry]\n");
  testkit::write_text(apps() / "other.desktop", "[Desktop Entry]\n");
  testkit::write_text(env.data_home() / "ZELK RP/settings.json", "{}");

  ASSERT_TRUE(run());
  // The script prints one line per argument, so two lines show that the folder stayed one argument
  // despite the space in "TavenMoor Launcher".
  EXPECT_EQ(testkit::read_text(record), "/S\n_?=" + dir().string() + "\n");
  EXPECT_EQ(step_pairs(*app),
            (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}, {3, 70}, {4, 100}}));
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_TRUE(fs::exists(env.root() / "escape")) << "a list entry left the folder";
  // The Desktop folder has to be empty by now; each file still in it is reported as a failure of
  // its own.
  for (const auto& e : fs::directory_iterator(env.home() / "Desktop")) ADD_FAILURE() << e.path();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(apps())) left.push_back(e.path().filename());
  // Shortcuts are deleted by exact name, so another program's entry in the same folder survives.
  EXPECT_EQ(left, std::vector<std::string>{"other.desktop"});
  EXPECT_FALSE(find_uninstall_key());
  // Without removeData the launcher's data stays.
  EXPECT_TRUE(fs::exists(env.data_home() / "ZELK RP/settings.json"));
  EXPECT_EQ(secrets_cleared, 0);
}

TEST_F(UninstallJob, MissingUninstallerIsNoError) {
  // Writes no uninstaller script, so the job skips that run and has to clear the folder by itself.
  install("");
  ASSERT_TRUE(run());
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_FALSE(find_uninstall_key());
}

TEST_F(UninstallJob, FailingUninstallerStopsBeforeCleaningUp) {
  // The same sentence and exit code that the package's own uninstall gives when it cannot stop the
  // launcher.
  install(
      "#!/bin/sh\necho 'De ZELK RP Launcher draait nog en kon niet worden gesloten.' >&2\n"
      "exit 2\n");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "Verwijderen is mislukt (foutcode 2). Sluit de launcher en probeer het opnieuw.");
  // Its own words stand beneath, under Details.
  EXPECT_EQ(result.error().details(),
            "De ZELK RP Launcher draait nog en kon niet worden gesloten.");
  // Step 3 is not reached: the launcher file and the entry below must still be there, so that the
  // user can try again.
  EXPECT_EQ(step_pairs(*app), (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}}));
  EXPECT_TRUE(fs::exists(dir() / "tavenmoor-launcher"));
  EXPECT_TRUE(find_uninstall_key());
}

TEST_F(UninstallJob, UninstallerThatCannotRun) {
  // The file is executable but has no `#!` line, so starting it fails. The job must then give the
  // start error, not a message with an exit code.
  install("not a program");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("Verwijderen kon niet starten: "))
      << result.error();
}

TEST_F(UninstallJob, DataFoldersGoOnRequestButNeverTheGameFolder) {
  install("");
  const fs::path cache = env.root() / "cache";
  // An absolute path, so cache_home uses it instead of `.cache` under the home folder.
  env.set("XDG_CACHE_HOME", cache.string());
  testkit::write_text(env.data_home() / "ZELK RP/settings.json", "{}");
  testkit::write_text(env.data_home() / "TavenMoor/settings.json", "{}");
  testkit::write_text(env.data_home() / ".zelk/options.txt", "fov:70");
  // The web views' folders of the launcher, the setup (also under the name
  // it was started with) and the uninstaller copy.
  const std::vector<std::string> programs = {"tavenmoor-launcher", "TavenMoor-Launcher-setup",
                                             "TavenMoor-Uninstall", "ZELK-setup (1)"};
  for (const auto& program : programs) {
    testkit::write_text(env.data_home() / program / "storage/data.db", "x");
    testkit::write_text(cache / program / "WebKitCache/Version 17/x", "x");
  }
  // A link in the place of one is not ours: it stays, and so does its target.
  const fs::path elsewhere = env.root() / "elders";
  testkit::write_text(elsewhere / "keep.txt", "keep");
  // The loop above made a real folder here; it has to go before a link can take its place.
  fs::remove_all(cache / "tavenmoor-launcher");
  fs::create_directory_symlink(elsewhere, cache / "tavenmoor-launcher");
  testkit::write_text(env.data_home() / "other-program/storage/data.db", "x");

  // A started-under name that is not recognisably ours may name another
  // program's folder: it is left alone.
  testkit::write_text(env.data_home() / "applications/other.desktop", "x");
  // Of the three names only "ZELK-setup (1)" passes setup_names: ".zelk" starts with a dot and
  // "applications" contains none of the known words. Were they let through, the game folder and
  // the shortcuts folder would be deleted as web view folders.
  UninstallJobOptions options{[this] { ++secrets_cleared; },
                              {"ZELK-setup (1)", ".zelk", "applications"}};
  ASSERT_TRUE(test_support::uninstall_reporting_to(app, true, options));
  // Removing data reports step 3 a second time, at 85 percent.
  EXPECT_EQ(step_pairs(*app),
            (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}, {3, 70}, {3, 85}, {4, 100}}));
  EXPECT_FALSE(fs::exists(env.data_home() / "ZELK RP"));
  EXPECT_FALSE(fs::exists(env.data_home() / "TavenMoor"));
  EXPECT_EQ(testkit::read_text(env.data_home() / ".zelk/options.txt"), "fov:70");
  EXPECT_EQ(secrets_cleared, 1);
  for (const auto& program : programs) {
    EXPECT_FALSE(fs::exists(env.data_home() / program)) << program;
    // In the cache this one is the link made above, which must survive and is checked below; its
    // folder under the data home is a real one and does go.
    if (program != "tavenmoor-launcher") {
      EXPECT_FALSE(fs::exists(cache / program)) << program;
    }
  }
  EXPECT_TRUE(fs::is_symlink(cache / "tavenmoor-launcher"));
  EXPECT_EQ(testkit::read_text(elsewhere / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(env.data_home() / "other-program/storage/data.db"));
  EXPECT_TRUE(fs::exists(env.data_home() / "applications/other.desktop"));
  // The job only gets the options as const, yet the flag behind the pointer is set and can be read
  // here afterwards.
  EXPECT_TRUE(options.data_removed->load());
}

TEST_F(UninstallJob, WebViewFoldersStayWithoutRemoveData) {
  install("");
  testkit::write_text(env.data_home() / "tavenmoor-launcher/storage/data.db", "x");
  // Default options have no callback for the secrets, and their flag starts as false.
  UninstallJobOptions options;
  ASSERT_TRUE(test_support::uninstall_reporting_to(app, false, options));
  EXPECT_TRUE(fs::exists(env.data_home() / "tavenmoor-launcher/storage/data.db"));
  EXPECT_FALSE(options.data_removed->load());
}

TEST_F(UninstallJob, OlderEntryIsTheOneDeleted) {
  install("");
  // Takes away the entry SetUp made, so that the search can only find the older one.
  ASSERT_TRUE(platform::registry::delete_key_tree(Hive::current_user, entry_path()));
  const std::string older = std::string(kUninstallRoot) + "\\ZELK";
  const std::string other = std::string(kUninstallRoot) + "\\Iets anders";
  auto key = Key::create(Hive::current_user, older);
  ASSERT_TRUE(key && key->set_text("DisplayName", "ZELK Launcher"));
  auto unrelated = Key::create(Hive::current_user, other);
  // Close to the launcher's name but not an entry of it: it must outlive the job.
  ASSERT_TRUE(unrelated && unrelated->set_text("DisplayName", "zelk rp launcher"));
  ASSERT_TRUE(run());
  EXPECT_FALSE(Key::open(Hive::current_user, older, platform::registry::Access::read));
  EXPECT_TRUE(Key::open(Hive::current_user, other, platform::registry::Access::read));
}

// An entry that names a folder that is not an installation of ours: nothing
// in it is run or deleted, and the job says so. The shortcuts and the entry
// may belong to an installation elsewhere: they stay as well.
TEST_F(UninstallJob, FoldersThatAreNotOursAreRefusedWhole) {
  const fs::path real = env.root() / "real-install";
  testkit::write_text(real / "tavenmoor-launcher", "launcher");
  // Writes through this link land in `real`, which is why the launcher file there is read once
  // more at the end.
  fs::create_directory_symlink(real, env.root() / "link-install");
  fs::create_directory_symlink(env.home(), env.root() / "home-link");
  const fs::path desktop = env.home() / "Desktop";
  const fs::path shortcut = desktop / "ZELK RP Launcher.desktop";
  struct Case {
    std::string name;
    fs::path folder;
    bool launcher_there;  // a launcher file lies in the refused folder
  };
  const std::vector<Case> cases = {
      {"home", env.home(), true},
      {"root", "/", false},
      {"data home", env.data_home(), true},
      {"config home", env.config_home(), false},
      {"desktop", desktop, false},
      {"desktop through a linked parent", env.root() / "home-link/Desktop", false},
      {"link", env.root() / "link-install", true},
      {"dot-dot", env.root() / "real-install/..", false},
      {"a user's folder", env.root() / "Documenten", false},
  };
  const fs::path marker = env.root() / "uninstaller-ran";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle for each case, so that step_pairs sees the steps of this run only.
    app = std::make_shared<testkit::FakeAppHandle>();
    testkit::write_text(shortcut, "[Desktop Entry]\n");
    // Nothing is written into the root folder; that case rests on the message, the steps, the
    // shortcut, the entry and the secrets.
    const bool own_canary = c.folder != "/";
    if (own_canary) {
      testkit::write_text(c.folder / "keep.txt", "keep");
      if (c.launcher_there) {
        // The list names keep.txt, so a job that trusted a list in a refused folder would delete
        // it and fail the check below.
        testkit::write_text(c.folder / "uninstall.list", "keep.txt\n");
        testkit::write_text(c.folder / "tavenmoor-launcher", "launcher");
      }
      // Leaves a marker when run, which shows whether the job started a program from a refused
      // folder.
      testkit::write_text(c.folder / "uninstall",
                          "#!/bin/sh\ntouch " + test_support::sh_quote(marker.string()) + "\n");
      fs::permissions(c.folder / "uninstall", fs::perms::owner_all);
    }
    register_at(c.folder);
    // Asks for the data to be removed as well: the refusal has to come before that step, so the
    // counter stays 0 through all cases.
    auto result = run(true);
    ASSERT_FALSE(result);
    // Only the start and the end of the message are compared; the reason between the brackets
    // differs by folder.
    EXPECT_TRUE(result.error().text().starts_with("De map " + c.folder.string() +
                                                  " is geen installatie van de ZELK RP Launcher ("))
        << result.error();
    EXPECT_TRUE(result.error().text().ends_with("). Er is niets verwijderd.")) << result.error();
    EXPECT_EQ(step_pairs(*app), (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}}));
    EXPECT_FALSE(fs::exists(marker));
    if (own_canary) {
      EXPECT_EQ(testkit::read_text(c.folder / "keep.txt"), "keep");
      EXPECT_TRUE(fs::exists(c.folder / "uninstall"));
    }
    EXPECT_TRUE(fs::exists(shortcut));
    EXPECT_EQ(test_support::entry_value(entry_path(), "InstallLocation"), c.folder.string());
    EXPECT_EQ(secrets_cleared, 0);
  }
  EXPECT_EQ(testkit::read_text(real / "tavenmoor-launcher"), "launcher");
}

// A folder that is gone or empty holds nothing of ours: the rest goes.
TEST_F(UninstallJob, MissingOrEmptyFolderStillRemovesTheRest) {
  const fs::path shortcut = env.home() / "Desktop/ZELK RP Launcher.desktop";
  // The first folder is never made, the second exists but is empty.
  for (const fs::path& folder : {env.root() / "weg", env.root() / "leeg"}) {
    SCOPED_TRACE(folder);
    if (folder.filename() == "leeg") fs::create_directories(folder);
    // The pass before deleted both the shortcut and the entry, so each pass puts them back first.
    testkit::write_text(shortcut, "[Desktop Entry]\n");
    register_at(folder);
    ASSERT_TRUE(run());
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(find_uninstall_key());
  }
}

}  // namespace
}  // namespace setup
