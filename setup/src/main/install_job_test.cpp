#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include "base/files/files.h"
#include "platform/registry/registry.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/jobs.h"
#include "setup/src/main/steps.h"
#include "setup/src/main/test_support.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using test_support::entry_path;
using test_support::entry_value;
using test_support::FakePackage;

struct Step {
  int step;
  double pct;
  std::string label;
};

std::vector<Step> steps(testkit::FakeAppHandle& app) {
  std::vector<Step> out;
  for (const auto& p : app.payloads("step")) {
    out.push_back({p["step"].get<int>(), p["pct"].get<double>(), p["label"].get<std::string>()});
  }
  return out;
}

// Lists the job's work folders still present under `parent`. A folder that cannot be read gives an
// empty list, so the parent has to exist for an empty result to mean anything; SetUp creates it.
std::vector<std::string> work_folders(const fs::path& parent) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(parent, ec)) {
    if (e.path().filename().string().starts_with("tavenmoor-setup-")) names.push_back(e.path());
  }
  return names;
}

class InstallJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.runtime_dir());
    ASSERT_TRUE(Key::create(Hive::current_user, kUninstallRoot));
    // The copy registered as uninstaller: any small program will do.
    self = env.root() / "setup-program";
    testkit::write_text(self, "#!/bin/sh\nexit 0\n");
  }
  InstallJobOptions options(const test_support::HeldBlob& package) {
    InstallJobOptions o;
    o.package = package.blob();
    o.self_exe = self;
    // Far shorter than the default of 150 ms, so that a package running for about 0.6 s is polled
    // up to some 30 times and the tests can count on at least three reports.
    o.poll = std::chrono::milliseconds(20);
    return o;
  }
  test_support::HeldBlob package(FakePackage f = {}) {
    return test_support::fake_package(f, dir(), test_support::key_folder(entry_path()));
  }
  fs::path dir() const { return env.data_home() / "TavenMoor Launcher"; }

  testkit::TempEnv env;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  fs::path self;
};

TEST_F(InstallJob, FirstInstallReportsEveryStepAndRegistersTheSetupCopy) {
  auto pkg = package();
  ASSERT_TRUE(test_support::install_reporting_to(app, options(pkg)));

  auto got = steps(*app);
  // Unpacking: 0, then one event per chunk of 262,144 bytes of the 600,000.
  const double size = 600'000;
  // With three chunks the percentages are 0, about 43.7, about 87.4 and 100. The 0 of step 2
  // closes the fixed opening of five events.
  const std::vector<Step> unpack = {{1, 0, std::string(kLabelUnpack)},
                                    {1, 262'144 / size * 100, std::string(kLabelUnpack)},
                                    {1, 524'288 / size * 100, std::string(kLabelUnpack)},
                                    {1, 100, std::string(kLabelUnpack)},
                                    {2, 0, std::string(kLabelInstall)}};
  // Five opening events and four closing ones must be there before the code below indexes from
  // either end.
  ASSERT_GE(got.size(), unpack.size() + 4);
  for (std::size_t i = 0; i < unpack.size(); ++i) {
    EXPECT_EQ(got[i].step, unpack[i].step) << i;
    // Exact comparison works because the expected values are calculated in the same order as in
    // StepEvents::report: divide first, then multiply by 100.
    EXPECT_EQ(got[i].pct, unpack[i].pct) << i;
    EXPECT_EQ(got[i].label, unpack[i].label) << i;
  }
  // While the package runs: the folder's size against what the package
  // installs, rising, never over 95.
  std::vector<double> running;
  // Takes what lies between the opening five and the closing four. Adding 4 to `i` rather than
  // subtracting it from the size avoids unsigned wrap-around.
  for (std::size_t i = unpack.size(); i + 4 < got.size(); ++i) {
    EXPECT_EQ(got[i].step, 2);
    EXPECT_EQ(got[i].label, kLabelInstall);
    running.push_back(got[i].pct);
  }
  ASSERT_GE(running.size(), 3u) << "the package runs for about 0.6 s";
  // Equal neighbours count as sorted, which matters when two polls find the same folder size.
  EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));
  EXPECT_LE(running.back(), 95.0);
  EXPECT_GT(running.back(), 0.0);
  const std::vector<std::tuple<int, double, std::string_view>> tail = {{2, 100, kLabelInstall},
                                                                       {3, 0, kLabelRegister},
                                                                       {3, 100, kLabelRegister},
                                                                       {4, 100, kLabelDone}};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const auto& s = got[got.size() - tail.size() + i];
    EXPECT_EQ(s.step, std::get<0>(tail[i]));
    EXPECT_EQ(s.pct, std::get<1>(tail[i]));
    EXPECT_EQ(s.label, std::get<2>(tail[i]));
  }

  const std::string copy = (dir() / kSetupCopy).string();
  EXPECT_EQ(entry_value(entry_path(), "UninstallString"), "\"" + copy + "\" --uninstall");
  // The package's own command must have been saved before UninstallString was replaced by ours.
  EXPECT_EQ(entry_value(entry_path(), "TavenMoorNsisUninstall"),
            "\"" + (dir() / "uninstall").string() + "\"");
  EXPECT_EQ(entry_value(entry_path(), "DisplayName"), "ZELK RP Launcher");
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(work_folders(env.runtime_dir()).empty()) << "the work folder stays behind";
}

TEST_F(InstallJob, InstallOverAnExistingFolderShowsHalfWayWhileThePackageRuns) {
  fs::create_directories(dir());
  // Three bytes are enough: any size other than 0 before the start makes the job report a fixed
  // 50.
  testkit::write_text(dir() / "tavenmoor-launcher", "old");
  auto pkg = package();
  ASSERT_TRUE(test_support::install_reporting_to(app, options(pkg)));
  int running = 0;
  auto got = steps(*app);
  // Skips the same five opening and four closing events as above. With too few events the loop
  // does not run, and the count below then fails the test.
  for (std::size_t i = 5; i + 4 < got.size(); ++i) {
    EXPECT_EQ(got[i].pct, 50.0);
    ++running;
  }
  EXPECT_GE(running, 3);
}

// The sentences are fixed; what the package said on standard error stands
// beneath them, under Details.
TEST_F(InstallJob, ExitCodesOfThePackageBecomeMessagesWithItsWordsBeneath) {
  struct Case {
    int code;
    int signal;
    std::string said;
    std::string message;
    std::string details;
  };
  const std::string taken_back =
      "De snelkoppelingen maken mislukt: is geen map (os error 20)\n"
      "Wat deze installatie al had neergezet, is weer weggehaald.";
  // Codes 1 and 2 have sentences of their own, and 3 stands for the other codes. The last case has
  // code 0 with a signal and must still fail, as 128 + 9 = 137. Trimming takes the final newline
  // off the details but keeps the one between two lines.
  const Case cases[] = {
      {1, 0, "", "De installatie is afgebroken. Probeer het opnieuw.", ""},
      {2, 0, "De ZELK RP Launcher draait nog en kon niet worden gesloten.\n",
       "De installatie is mislukt: sluit de ZELK RP Launcher (ook in het systeemvak) en probeer "
       "het opnieuw.",
       "De ZELK RP Launcher draait nog en kon niet worden gesloten."},
      {3, 0, taken_back + "\n",
       "De installatie is mislukt (foutcode 3). Sluit de launcher en probeer het opnieuw.",
       taken_back},
      {0, SIGKILL, "",
       "De installatie is mislukt (foutcode 137). Sluit de launcher en probeer het opnieuw.",
       "Het programma is gestopt door signaal 9 (" + std::string(::strsignal(SIGKILL)) + ")."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakePackage f;
    f.exit_code = c.code;
    f.signal = c.signal;
    f.said = c.said;
    f.files = 0;
    auto pkg = package(f);
    auto result = test_support::install_reporting_to(app, options(pkg));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(result.error().details(), c.details);
    EXPECT_TRUE(work_folders(env.runtime_dir()).empty());
    // The cases share one app handle, so only the last event is looked at. Step 2 shows that the
    // job stopped before registering anything.
    EXPECT_EQ(steps(*app).back().step, 2);
  }
}

// The package ends with success but leaves no launcher, so the job has to notice that itself and
// still pass on what the package said.
TEST_F(InstallJob, PackageWithoutLauncherIsAFailure) {
  FakePackage f;
  f.files = 0;
  f.write_launcher = false;
  // Why, in the package's words: it put the launcher elsewhere.
  f.said = "De map /x uit de deïnstallatiegegevens wordt niet gebruikt (is een link).";
  auto pkg = package(f);
  auto result = test_support::install_reporting_to(app, options(pkg));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "De launcher staat niet in " + dir().string() + ". Probeer Setup opnieuw.");
  EXPECT_EQ(result.error().details(), f.said);
  // The job failed before registering, so the entry still names the package's own uninstaller.
  EXPECT_EQ(entry_value(entry_path(), "UninstallString"),
            "\"" + (dir() / "uninstall").string() + "\"");
}

TEST_F(InstallJob, OwnUninstallerIsNotSavedAsThePackagesAndOlderEntriesAreFound) {
  // The entry lives under an older key name, found by its display name.
  const std::string older = std::string(kUninstallRoot) + "\\{older}";
  auto key = Key::create(Hive::current_user, older);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_text("DisplayName", "ZELK Launcher"));
  ASSERT_TRUE(key->set_text("InstallLocation", "\"" + dir().string() + "\""));
  // Upper case on purpose: the search for our own name ignores case, so this command must not be
  // saved as the package's.
  ASSERT_TRUE(key->set_text("UninstallString", "\"/x/TAVENMOOR-UNINSTALL\" --uninstall"));
  FakePackage f;
  f.files = 0;
  // Leaves the older entry as the one to be found and updated.
  f.write_entry = false;
  auto pkg = package(f);
  ASSERT_TRUE(test_support::install_reporting_to(app, options(pkg)));
  EXPECT_EQ(entry_value(older, "UninstallString"),
            "\"" + (dir() / kSetupCopy).string() + "\" --uninstall");
  // Nothing was saved, because the command found was already one of ours.
  EXPECT_EQ(entry_value(older, "TavenMoorNsisUninstall"), std::nullopt);
  EXPECT_EQ(entry_value(older, "DisplayName"), "ZELK RP Launcher");
}

TEST_F(InstallJob, ADamagedPackageIsNotStarted) {
  FakePackage f;
  f.files = 0;
  auto pkg = package(f);
  // Changes the first digit to one that surely differs: a '0' becomes '1', anything else becomes
  // '0'.
  pkg.digest[0] = pkg.digest[0] == '0' ? '1' : '0';
  auto result = test_support::install_reporting_to(app, options(pkg));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Het installatiebestand is beschadigd. Download Setup opnieuw.");
  // The install folder would appear only if the package had run.
  EXPECT_FALSE(fs::exists(dir()));
  // Step 2 is first reported after the digest check, so the last event still belongs to unpacking.
  EXPECT_EQ(steps(*app).back().step, 1);
}

TEST_F(InstallJob, NoPlaceForTheWorkFolder) {
  // An absolute path is accepted without checking that it exists, so the job does not fall back to
  // the temporary folder but fails to create its work folder there.
  env.set("XDG_RUNTIME_DIR", (env.root() / "missing").string());
  auto pkg = package();
  auto result = test_support::install_reporting_to(app, options(pkg));
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().text(),
      "Geen schrijfrechten in de tijdelijke map (bestand of map niet gevonden (os error 2)).");
  EXPECT_EQ(result.error().details(),
            (env.root() / "missing").string() + ": bestand of map niet gevonden (os error 2)");
}

}  // namespace
}  // namespace setup
