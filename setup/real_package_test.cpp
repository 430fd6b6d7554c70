// The install and uninstall jobs with the real installer package and its
// uninstaller, in a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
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
using test_support::entry_path;
using test_support::entry_value;

// The build gives these paths relative to this test's executable.
const fs::path kPayload =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_SETUP_PAYLOAD_DIR).lexically_normal();
// Resolved from the running executable and not from the working directory, so the test can be
// started from anywhere.
const fs::path kIcon =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_ICON).lexically_normal();

// Loads the built package, with a read limit of 1 GiB, and pairs it with the summed size of the
// four files it installs. That sum is taken from the build's own copies of the files, not from the
// package.
test_support::HeldBlob real_package() {
  auto bytes = base::read_file(kPayload / "package", std::size_t{1} << 30);
  EXPECT_TRUE(bytes);
  std::uint64_t payload = 0;
  for (const fs::path& f : {kPayload / "tavenmoor-launcher", kPayload / "launcher.example.json",
                            kIcon, kPayload / "uninstall"}) {
    payload += fs::file_size(f);
  }
  return test_support::hold(bytes.value_or(""), payload);
}

// Reduces the recorded "step" events to pairs of step number and percentage, in the order they
// were sent, so whole runs can be compared at once.
std::vector<std::pair<int, double>> step_pairs(testkit::FakeAppHandle& app) {
  std::vector<std::pair<int, double>> out;
  for (const auto& p : app.payloads("step"))
    out.emplace_back(p["step"].get<int>(), p["pct"].get<double>());
  return out;
}

// Uses lstat, so a symbolic link does not count even when it points to an executable. The mode bit
// 0100 is the owner's execute permission.
bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0100);
}

// Installs twice into the same folder, checking progress, files, registry values and menu entries
// after each round, then uninstalls once and checks what is gone and what stays.
TEST(RealPackage, InstallTwiceThenUninstallLeavesTheGameFolder) {
  testkit::TempEnv env;
  fs::create_directories(env.runtime_dir());
  fs::create_directories(env.home() / "Desktop");
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  const fs::path apps = env.data_home() / "applications";
  auto package = real_package();
  const fs::path self = env.root() / "setup-program";
  testkit::write_text(self, "#!/bin/sh\nexit 0\n");
  InstallJobOptions options{package.blob(), self, std::chrono::milliseconds(20)};

  for (int round = 0; round < 2; ++round) {
    // A new handle per round, so the events of the second install start at index 0 again.
    auto app = std::make_shared<testkit::FakeAppHandle>();
    auto installed = test_support::install_reporting_to(app, options);
    ASSERT_TRUE(installed) << installed.error();
    // Unpacking: one event per 256 KiB chunk of the real package, then the rest.
    const auto steps = step_pairs(*app);
    const double size = static_cast<double>(package.bytes.size());
    // Division rounded up, so a last partial chunk counts. With chunks of 256 KiB, a package of
    // 600 KiB gives 3: the events are 0, about 42.7, about 85.3 and then 100 percent, at indexes 0
    // to 3.
    const std::size_t chunks = (package.bytes.size() + kChunkSize - 1) / kChunkSize;
    // Guards the indexing below. Indexes 0 to chunks + 1 are read from the front and four more
    // events from the back, which takes at least chunks + 6 events.
    ASSERT_GT(steps.size(), chunks + 5);
    EXPECT_EQ(steps[0], std::make_pair(1, 0.0));
    for (std::size_t i = 1; i < chunks; ++i)
      EXPECT_EQ(steps[i], std::make_pair(1, static_cast<double>(i * kChunkSize) / size * 100.0));
    EXPECT_EQ(steps[chunks], std::make_pair(1, 100.0));
    EXPECT_EQ(steps[chunks + 1], std::make_pair(2, 0.0));
    // The events between the start of step 2 and the final four. Writing i + 4 < size avoids a
    // subtraction on an unsigned size.
    for (std::size_t i = chunks + 2; i + 4 < steps.size(); ++i) {
      EXPECT_EQ(steps[i].first, 2);
      // A second install runs over a full folder: half-way while the package runs.
      if (round == 1) {
        EXPECT_EQ(steps[i].second, 50.0);
      } else {
        EXPECT_LE(steps[i].second, 95.0);
      }
    }
    EXPECT_EQ(std::vector(steps.end() - 4, steps.end()),
              (std::vector<std::pair<int, double>>{{2, 100}, {3, 0}, {3, 100}, {4, 100}}));
    for (std::string_view name : {kLauncherExe, kPackageUninstaller, kSetupCopy}) {
      EXPECT_TRUE(is_executable_file(dir / name)) << name;
    }
    EXPECT_EQ(
        base::read_file(dir / kExampleConfig, base::kRecordFileLimit).value_or(""),
        base::read_file(kPayload / "launcher.example.json", base::kRecordFileLimit).value_or("-"));
    // The list names itself as well, but not the setup copy, which is in the folder too.
    EXPECT_EQ(base::read_file(dir / kFileList, base::kRecordFileLimit).value_or(""),
              "tavenmoor-launcher\nlauncher.example.json\nicon.png\nuninstall\nuninstall.list\n");
    EXPECT_EQ(entry_value(entry_path(), "InstallLocation"), dir.string());
    EXPECT_EQ(entry_value(entry_path(), "DisplayName"), "ZELK RP Launcher");
    // The folder name contains a space, so the paths that get run are stored in quotes;
    // InstallLocation above is a plain path and has none.
    EXPECT_EQ(entry_value(entry_path(), "DisplayIcon"),
              "\"" + (dir / kLauncherExe).string() + "\"");
    EXPECT_EQ(entry_value(entry_path(), "Publisher"), "ZELK RP");
    EXPECT_EQ(entry_value(entry_path(), "DisplayVersion"), "0.3.39");
    EXPECT_EQ(entry_value(entry_path(), "UninstallString"),
              "\"" + (dir / kSetupCopy).string() + "\" --uninstall");
    EXPECT_EQ(entry_value(entry_path(), "TavenMoorNsisUninstall"),
              "\"" + (dir / kPackageUninstaller).string() + "\"");
    EXPECT_TRUE(fs::exists(env.home() / "Desktop/ZELK RP Launcher.desktop"));
    EXPECT_TRUE(fs::exists(apps / "ZELK RP Launcher.desktop"));
    const std::string remover =
        base::read_file(apps / "ZELK RP Launcher verwijderen.desktop", base::kRecordFileLimit)
            .value_or("");
    // The menu entry for removal must start the same command as UninstallString, with the quotes
    // inside the Exec line.
    EXPECT_NE(remover.find("Exec=\"" + (dir / kSetupCopy).string() + "\" --uninstall\n"),
              std::string::npos)
        << remover;
  }

  // The player's data and game folder.
  testkit::write_text(env.data_home() / "ZELK RP/settings.json", "{}");
  // This folder and the settings folder above it have to disappear. The saved world and the note
  // inside the install folder have to survive.
  testkit::write_text(env.data_home() / "TavenMoor/old.json", "{}");
  testkit::write_text(env.data_home() / ".zelk/saves/world/level.dat", "wereld");
  testkit::write_text(dir / "player-notes.txt", "not the package's");

  auto app = std::make_shared<testkit::FakeAppHandle>();
  bool cleared = false;
  // The callback only records that it ran, which shows that the job reaches the clearing step
  // without touching a real keyring.
  auto removed = test_support::uninstall_reporting_to(app, true, {[&] { cleared = true; }});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(step_pairs(*app),
            (std::vector<std::pair<int, double>>{{1, 10}, {2, 30}, {3, 70}, {3, 85}, {4, 100}}));
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(fs::exists(env.data_home() / "ZELK RP"));
  EXPECT_FALSE(fs::exists(env.data_home() / "TavenMoor"));
  EXPECT_EQ(testkit::read_text(env.data_home() / ".zelk/saves/world/level.dat"), "wereld");
  // Only what the package put there went; the folder stays for the rest.
  std::vector<std::string> left;
  // Directory order is unspecified, which does not matter here because a single name is expected.
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"player-notes.txt"});
  EXPECT_FALSE(fs::exists(env.home() / "Desktop/ZELK RP Launcher.desktop"));
  EXPECT_FALSE(fs::exists(apps / "ZELK RP Launcher.desktop"));
  EXPECT_FALSE(fs::exists(apps / "ZELK RP Launcher verwijderen.desktop"));
  EXPECT_FALSE(find_uninstall_key());
}

// Takes away the package's uninstaller and its file list after the install, so the job has neither
// to go by and must remove the files itself.
TEST(RealPackage, WithoutItsUninstallerTheSetupStillRemovesThePackagesFiles) {
  testkit::TempEnv env;
  fs::create_directories(env.runtime_dir());
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  auto package = real_package();
  InstallJobOptions options{package.blob(), fs::path("/bin/true"), std::chrono::milliseconds(20)};
  // One handle serves both jobs, since this test does not look at the progress events.
  auto app = std::make_shared<testkit::FakeAppHandle>();
  ASSERT_TRUE(test_support::install_reporting_to(app, options));
  fs::remove(dir / kPackageUninstaller);
  fs::remove(dir / kFileList);
  ASSERT_TRUE(test_support::uninstall_reporting_to(app, false, {}));
  // Nothing foreign was put in the folder this time, so the folder itself must go, unlike in the
  // test above.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(find_uninstall_key());
  EXPECT_FALSE(fs::exists(env.data_home() / "applications/ZELK RP Launcher.desktop"));
}

}  // namespace
}  // namespace setup
