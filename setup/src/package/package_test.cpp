#include "setup/src/package/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "base/files/files.h"
#include "platform/registry/registry.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "testing/temp_env.h"

namespace setup::package {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.home() / "Desktop");
    options.files = {{kLauncherExe, bytes_of(launcher), 0755},
                     {kIconFile, bytes_of(icon), 0644},
                     {kPackageUninstaller, bytes_of(uninstaller), 0755}};
  }
  fs::path dir() const { return env.data_home() / "TavenMoor Launcher"; }
  std::optional<std::string> value(const std::string& name) {
    auto key = Key::open(Hive::current_user,
                         std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName),
                         platform::registry::Access::read);
    if (!key) return std::nullopt;
    auto v = key->get_text(name);
    return v && *v ? std::optional(**v) : std::nullopt;
  }

  testing_support::TempEnv env;
  std::string launcher = "#!/bin/sh\npwd > \"$HOME/launcher-started\"\n";
  std::string icon = "png";
  std::string uninstaller = "#!/bin/sh\nexit 0\n";
  InstallOptions options;
  std::ostringstream err;
};

TEST_F(Package, SwitchesAndTheUninstallersFolder) {
  auto a = parse_package_args({"pkg", "/P", "/R"});
  EXPECT_TRUE(a.passive && a.restart && !a.silent);
  EXPECT_TRUE(parse_package_args({"pkg", "/S"}).silent);
  EXPECT_EQ(uninstall_dir_from_args({"u", "/S", "_?=/a b/c"}, "/own"), "/a b/c");
  EXPECT_EQ(uninstall_dir_from_args({"u", "/S"}, "/own"), "/own");
  EXPECT_EQ(uninstall_dir_from_args({"u", "_?="}, "/own"), "/own");
}

TEST_F(Package, InstallsFilesListEntryAndShortcuts) {
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  EXPECT_EQ(testing_support::read_text(dir() / "tavenmoor-launcher"), launcher);
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "tavenmoor-launcher").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((dir() / "icon.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(testing_support::read_text(dir() / "uninstall.list"),
            "tavenmoor-launcher\nicon.png\nuninstall\nuninstall.list\n");
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "temporary left: " << e.path();
  EXPECT_EQ(value("InstallLocation"), dir().string());
  EXPECT_EQ(value("UninstallString"), "\"" + (dir() / "uninstall").string() + "\"");
  EXPECT_EQ(value("DisplayName"), "ZELK RP Launcher");
  const std::string shortcut =
      testing_support::read_text(env.home() / "Desktop/ZELK RP Launcher.desktop");
  EXPECT_NE(shortcut.find("Exec=\"" + (dir() / "tavenmoor-launcher").string() + "\"\n"),
            std::string::npos)
      << shortcut;
  ASSERT_EQ(::stat((env.home() / "Desktop/ZELK RP Launcher.desktop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(testing_support::read_text(env.data_home() / "applications/ZELK RP Launcher.desktop"),
            shortcut);
  EXPECT_FALSE(fs::exists(env.home() / "launcher-started"));
}

TEST_F(Package, InstallsWhereTheEntrySaysAndReplacesLinksNotTheirTargets) {
  const fs::path custom = env.root() / "Mijn Programmas/ZELK";
  auto key = Key::create(Hive::current_user,
                         std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName));
  ASSERT_TRUE(key && key->set_text("InstallLocation", custom.string()));
  testing_support::write_text(env.root() / "victim", "keep");
  fs::create_directories(custom);
  fs::create_symlink(env.root() / "victim", custom / "icon.png");
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  EXPECT_EQ(testing_support::read_text(custom / "icon.png"), icon);
  EXPECT_EQ(testing_support::read_text(env.root() / "victim"), "keep");
}

TEST_F(Package, PassiveRestartStartsTheLauncherInItsFolder) {
  options.restart_launcher = true;
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  const fs::path record = env.home() / "launcher-started";
  for (int i = 0; i < 500 && testing_support::read_text(record).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing_support::read_text(record), dir().string() + "\n");
}

TEST_F(Package, CancelledBeforeTheNextFile) {
  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  EXPECT_EQ(install(options, err), kCancelled);
  EXPECT_FALSE(fs::exists(dir() / "tavenmoor-launcher"));
}

TEST_F(Package, UninstallRemovesWhatItInstalledOnly) {
  ASSERT_EQ(install(options, err), kInstalled) << err.str();
  testing_support::write_text(dir() / "TavenMoor-Uninstall", "setup copy");
  testing_support::write_text(env.data_home() / "applications/other.desktop", "x");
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
  fs::remove(dir() / "TavenMoor-Uninstall");
  ASSERT_EQ(install(options, err), kInstalled);
  EXPECT_EQ(uninstall(dir(), err), kInstalled);
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(Package, UninstallRefusesAFolderThatIsNotAnInstallation) {
  testing_support::write_text(env.home() / "notes.txt", "x");
  EXPECT_EQ(uninstall(env.home(), err), kFailed);
  EXPECT_TRUE(fs::exists(env.home() / "notes.txt"));
}

}  // namespace
}  // namespace setup::package
