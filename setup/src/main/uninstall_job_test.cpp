#include <gtest/gtest.h>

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
using testing::entry_path;

std::vector<std::pair<int, double>> step_pairs(testing_support::FakeAppHandle& app) {
  std::vector<std::pair<int, double>> out;
  for (const auto& p : app.payloads("step"))
    out.emplace_back(p["step"].get<int>(), p["pct"].get<double>());
  return out;
}

class UninstallJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.home() / "Desktop");
    register_at(dir());
  }
  fs::path dir() const { return env.data_home() / "TavenMoor Launcher"; }
  fs::path apps() const { return env.data_home() / "applications"; }
  void register_at(const fs::path& location) {
    auto key = Key::create(Hive::current_user, entry_path());
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_text("InstallLocation", location.string()));
  }
  // An installation as the package leaves it, with `uninstaller` as its
  // uninstaller script (none when empty).
  void install(const std::string& uninstaller) {
    testing_support::write_text(dir() / "tavenmoor-launcher", "launcher");
    testing_support::write_text(dir() / "icon.png", "png");
    testing_support::write_text(dir() / "TavenMoor-Uninstall", "setup");
    testing_support::write_text(dir() / "uninstall.list",
                                "tavenmoor-launcher\nicon.png\n../escape\n");
    if (!uninstaller.empty()) {
      testing_support::write_text(dir() / "uninstall", uninstaller);
      fs::permissions(dir() / "uninstall", fs::perms::owner_all);
    }
  }
  std::expected<void, std::string> run(bool remove_data = false) {
    return run_uninstall(app, remove_data, {[this] { ++secrets_cleared; }});
  }

  testing_support::TempEnv env;
  std::shared_ptr<testing_support::FakeAppHandle> app =
      std::make_shared<testing_support::FakeAppHandle>();
  int secrets_cleared = 0;
};

TEST_F(UninstallJob, UninstallerRunsInPlaceWithTheFolderThenEverythingGoes) {
  const fs::path record = env.root() / "uninstaller-args";
  install("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + testing::sh_quote(record.string()) +
          "\nexit 0\n");
  testing_support::write_text(env.root() / "escape", "outside the folder");
  for (const fs::path& folder : {env.home() / "Desktop", apps()}) {
    for (std::string_view name : kShortcutNames)
      testing_support::write_text(folder / (std::string(name) + ".desktop"), "[Desktop Entry]\n");
  }
  testing_support::write_text(apps() / "ZELK RP Launcher verwijderen.desktop", "[Desktop Entry]\n");
  testing_support::write_text(apps() / "other.desktop", "[Desktop Entry]\n");
  testing_support::write_text(env.data_home() / "ZELK RP/settings.json", "{}");

  ASSERT_TRUE(run());
  EXPECT_EQ(testing_support::read_text(record), "/S\n_?=" + dir().string() + "\n");
  EXPECT_EQ(step_pairs(*app),
            (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}, {3, 70}, {4, 100}}));
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_TRUE(fs::exists(env.root() / "escape")) << "a list entry left the folder";
  for (const auto& e : fs::directory_iterator(env.home() / "Desktop")) ADD_FAILURE() << e.path();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(apps())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"other.desktop"});
  EXPECT_FALSE(find_uninstall_key());
  // Without removeData the launcher's data stays.
  EXPECT_TRUE(fs::exists(env.data_home() / "ZELK RP/settings.json"));
  EXPECT_EQ(secrets_cleared, 0);
}

TEST_F(UninstallJob, MissingUninstallerIsNoError) {
  install("");
  ASSERT_TRUE(run());
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_FALSE(find_uninstall_key());
}

TEST_F(UninstallJob, FailingUninstallerStopsBeforeCleaningUp) {
  install("#!/bin/sh\nexit 2\n");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Verwijderen is mislukt (foutcode 2). Sluit de launcher en probeer het opnieuw.");
  EXPECT_EQ(step_pairs(*app), (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}}));
  EXPECT_TRUE(fs::exists(dir() / "tavenmoor-launcher"));
  EXPECT_TRUE(find_uninstall_key());
}

TEST_F(UninstallJob, UninstallerThatCannotRun) {
  install("not a program");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Verwijderen kon niet starten: ")) << result.error();
}

TEST_F(UninstallJob, DataFoldersGoOnRequestButNeverTheGameFolder) {
  install("");
  testing_support::write_text(env.data_home() / "ZELK RP/settings.json", "{}");
  testing_support::write_text(env.data_home() / "TavenMoor/settings.json", "{}");
  testing_support::write_text(env.data_home() / ".zelk/options.txt", "fov:70");
  ASSERT_TRUE(run(true));
  EXPECT_EQ(step_pairs(*app),
            (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}, {3, 70}, {3, 85}, {4, 100}}));
  EXPECT_FALSE(fs::exists(env.data_home() / "ZELK RP"));
  EXPECT_FALSE(fs::exists(env.data_home() / "TavenMoor"));
  EXPECT_EQ(testing_support::read_text(env.data_home() / ".zelk/options.txt"), "fov:70");
  EXPECT_EQ(secrets_cleared, 1);
}

TEST_F(UninstallJob, OlderEntryIsTheOneDeleted) {
  install("");
  ASSERT_TRUE(platform::registry::delete_key_tree(Hive::current_user, entry_path()));
  const std::string older = std::string(kUninstallRoot) + "\\ZELK";
  const std::string other = std::string(kUninstallRoot) + "\\Iets anders";
  auto key = Key::create(Hive::current_user, older);
  ASSERT_TRUE(key && key->set_text("DisplayName", "ZELK Launcher"));
  auto unrelated = Key::create(Hive::current_user, other);
  ASSERT_TRUE(unrelated && unrelated->set_text("DisplayName", "zelk rp launcher"));
  ASSERT_TRUE(run());
  EXPECT_FALSE(Key::open(Hive::current_user, older, platform::registry::Access::read));
  EXPECT_TRUE(Key::open(Hive::current_user, other, platform::registry::Access::read));
}

// An entry that names a folder that is not an installation of ours: nothing
// in it is run or deleted.
TEST_F(UninstallJob, FoldersThatAreNotOursStayWhole) {
  const fs::path real = env.root() / "real-install";
  testing_support::write_text(real / "tavenmoor-launcher", "launcher");
  fs::create_directory_symlink(real, env.root() / "link-install");
  fs::create_directories(env.root() / "empty-install");
  struct Case {
    std::string name;
    fs::path folder;
    bool fails;  // a launcher remains there
  };
  const std::vector<Case> cases = {
      {"home", env.home(), true},
      {"root", "/", false},
      {"data home", env.data_home(), true},
      {"config home", env.config_home(), false},
      {"link", env.root() / "link-install", true},
      {"no launcher", env.root() / "empty-install", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool own_canary = c.folder != "/";
    const fs::path marker = env.root() / "uninstaller-ran";
    if (own_canary) {
      testing_support::write_text(c.folder / "keep.txt", "keep");
      if (c.fails) {
        testing_support::write_text(c.folder / "uninstall.list", "keep.txt\n");
        testing_support::write_text(c.folder / "tavenmoor-launcher", "launcher");
      }
      testing_support::write_text(c.folder / "uninstall",
                                  "#!/bin/sh\ntouch " + testing::sh_quote(marker.string()) + "\n");
      fs::permissions(c.folder / "uninstall", fs::perms::owner_all);
    }
    register_at(c.folder);
    auto result = run();
    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "De launcher kon niet worden verwijderd uit " + c.folder.string() +
                                    ". Sluit de launcher en probeer het opnieuw.");
    } else {
      EXPECT_TRUE(result) << result.error();
    }
    EXPECT_FALSE(fs::exists(marker));
    if (own_canary) {
      EXPECT_EQ(testing_support::read_text(c.folder / "keep.txt"), "keep");
      EXPECT_TRUE(fs::exists(c.folder / "uninstall"));
    }
  }
  EXPECT_EQ(testing_support::read_text(real / "tavenmoor-launcher"), "launcher");
}

}  // namespace
}  // namespace setup
