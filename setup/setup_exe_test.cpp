// The setup program itself under the test display: one screenshot per
// preview state, a failed install and a launcher that does not start as the
// page shows them, the hand-over of an uninstall to a temporary copy, and the
// start failure without a display.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/src/common/names.h"
#include "testing/accessible_text.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The build gives these paths relative to this test's executable.
const fs::path kSetup = fs::read_symlink("/proc/self/exe").parent_path() / TM_SETUP_EXE;
const fs::path kArtifacts =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();

using testkit::eventually;

// How long the page may take to come up: on a machine loaded far beyond its
// cores a start took well over the half minute this once allowed. A passing
// run never waits this long.
constexpr auto kPageUp = std::chrono::seconds(90);

platform::Child start(std::vector<std::string> args, const fs::path& err) {
  platform::ProcessOptions o;
  o.program = args.front();
  o.args.assign(args.begin() + 1, args.end());
  o.stderr_to = platform::Output::file;
  o.output_file = err;
  auto child = platform::Child::start(o);
  EXPECT_TRUE(child) << (child ? "" : child.error().text());
  return std::move(*child);
}

// The window's part of the screen (centred, with room for its shadow) as PNG.
void screenshot(const std::string& name) {
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / (name + ".png"), 560, 380)) << name;
}

class SetupExe : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.runtime_dir());
    env.set("TM_WEBSHELL_TRACE", "1");
  }
  std::string trace() { return testkit::read_text(err); }
  // Waits for a condition that reads the page or the trace: checked again
  // whenever the setup has traced something (each change of its page too).
  bool on_change(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = testkit::kHangGuard) {
    return testkit::eventually_on_change(err, condition, limit);
  }
  // The page has asked for its mode and loaded its fonts and images.
  bool page_ready() {
    const std::string t = trace();
    for (const char* mark : {" main mode\n", "ArchivoBlack-Regular.ttf", "Inter.ttf",
                             "zelk-wordmark.webp", "zelk-dollar.webp"}) {
      if (t.find(mark) == std::string::npos) return false;
    }
    return true;
  }
  // The page has drawn itself with its fonts and pictures (a screenshot shows it so).
  bool page_drawn() { return trace().find(" - page-drawn main\n") != std::string::npos; }
  void stop(platform::Child& child) {
    auto running = child.try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running) << "the setup ended by itself:\n" << trace();
    child.signal(SIGTERM);
    (void)child.wait();
  }

  testkit::TempEnv env;
  fs::path err = env.root() / "setup.err";
};

TEST_F(SetupExe, EveryPreviewStateShowsWithoutStartingAJob) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"setup-klaar", {"--preview", "klaar"}},
      {"setup-fout", {"--preview", "fout"}},
      {"setup-uitpakken", {"--preview", "uitpakken"}},
      {"setup-instellen", {"--preview", "instellen"}},
      {"setup-bezig", {"--preview", "bezig"}},
      {"uninstall-vraag-data", {"--uninstall", "--preview", "vraag-data"}},
      {"uninstall-bezig", {"--uninstall", "--preview", "bezig"}},
      {"uninstall-klaar", {"--uninstall", "--preview", "klaar"}},
  };
  for (const auto& [name, extra] : cases) {
    SCOPED_TRACE(name);
    fs::remove(err);
    std::vector<std::string> args{kSetup.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    platform::Child setup = start(args, err);
    ASSERT_TRUE(on_change([&] { return page_ready() && page_drawn(); }, kPageUp)) << trace();
    screenshot(name);
    const std::string t = trace();
    EXPECT_EQ(t.find(" main install\n"), std::string::npos);
    EXPECT_EQ(t.find(" main uninstall\n"), std::string::npos);
    stop(setup);
  }
}

// A failed install shows the setup's fixed sentence in the page's error area,
// as a screen reader reads it, and the package's own words on why beneath it
// under "Details" (and on standard error). A file stands where a folder must
// be made: the install folder, or the applications folder the desktop entries
// go into, after the package had put its files in place (it takes them back).
TEST_F(SetupExe, AFailedInstallShowsTheSentenceAndThePackagesReasonUnderDetails) {
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  struct Case {
    std::string name;
    fs::path blocked;
    std::string reason;
  };
  const Case cases[] = {
      {"install folder", dir, "De map " + dir.string() + " kan niet worden gemaakt: is geen map"},
      {"applications folder", env.data_home() / "applications",
       "De snelkoppelingen maken mislukt: "},
  };
  const std::string app = kSetup.filename().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(err);
    fs::create_directories(c.blocked.parent_path());
    testkit::write_text(c.blocked, "geen map\n");

    platform::Child setup = start({kSetup.string()}, err);
    std::string shown;
    ASSERT_TRUE(on_change(
        [&] {
          shown = testkit::accessible_text(app);
          return shown.find("Opnieuw proberen") != std::string::npos;
        },
        kPageUp))
        << shown << trace();
    EXPECT_NE(shown.find("De installatie is mislukt (foutcode 3). Sluit de launcher en probeer "
                         "het opnieuw."),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find(c.reason), std::string::npos) << "folded away at first:\n" << shown;
    ASSERT_TRUE(testkit::press_accessible(app, "Details")) << shown;
    EXPECT_TRUE(on_change([&] {
      shown = testkit::accessible_text(app);
      return shown.find(c.reason) != std::string::npos;
    })) << shown;
    EXPECT_NE(trace().find(c.reason), std::string::npos) << trace();
    EXPECT_TRUE(fs::is_regular_file(c.blocked));
    EXPECT_FALSE(fs::exists(dir / "tavenmoor-launcher")) << "a half install is left";
    screenshot("setup-installeren-mislukt-" + std::string(c.blocked.filename()));
    stop(setup);
    fs::remove(c.blocked);
  }
}

// A launcher that does not start is said in the window, in the page's own
// words and style: no engine dialog comes up, the start button stays.
TEST_F(SetupExe, ALauncherThatDoesNotStartIsSaidInThePage) {
  platform::Child setup = start({kSetup.string(), "--preview", "klaar"}, err);
  const std::string app = kSetup.filename().string();
  const std::string button = "\u25B6\u00A0 ZELK RP Launcher starten";
  ASSERT_TRUE(on_change([&] { return testkit::press_accessible(app, button); }, kPageUp))
      << testkit::accessible_text(app) << trace();
  // What to do in the sentence; the system's words only under Details.
  const std::string said = "tavenmoor-launcher: bestand of map niet gevonden (os error 2)";
  std::string shown;
  EXPECT_TRUE(on_change([&] {
    shown = testkit::accessible_text(app);
    return shown.find(
               "De launcher starten lukt niet: hij staat niet meer in de installatiemap. "
               "Sluit Setup en start hem opnieuw om de launcher te installeren.") !=
           std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("Klaar om de stad in te gaan"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("JavaScript"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(said), std::string::npos) << "folded away at first:\n" << shown;
  ASSERT_TRUE(testkit::press_accessible(app, "Details")) << shown;
  EXPECT_TRUE(on_change([&] {
    shown = testkit::accessible_text(app);
    return shown.find(said) != std::string::npos;
  })) << shown;
  screenshot("setup-starten-mislukt");
  stop(setup);
}

TEST_F(SetupExe, UninstallFromTheInstallFolderHandsOverToAPrivateCopy) {
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  fs::create_directories(dir);
  fs::copy_file(kSetup, dir / "TavenMoor-Uninstall");
  auto key = platform::registry::Key::create(
      platform::registry::Hive::current_user,
      std::string(setup::kUninstallRoot) + "\\" + std::string(setup::kEntryKeyName));
  ASSERT_TRUE(key && key->set_text("InstallLocation", dir.string()));

  platform::Child first = start({(dir / "TavenMoor-Uninstall").string()}, err);
  auto ended = first.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0);
  ASSERT_TRUE(on_change([&] { return page_ready() && page_drawn(); }, kPageUp)) << trace();

  // The window belongs to the copy, started with its two switches from a
  // folder only we can enter.
  std::optional<platform::ProcessInfo> copy;
  for (const auto& p : platform::list_processes()) {
    if (p.exe && p.exe->string().starts_with((env.runtime_dir() / "tavenmoor-uninstall-").string()))
      copy = p;
  }
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->exe->filename(), "TavenMoor-Uninstall");
  EXPECT_EQ(std::vector<std::string>(copy->cmdline.begin() + 1, copy->cmdline.end()),
            (std::vector<std::string>{"--uninstall", "--from-temp"}));
  EXPECT_EQ(fs::status(copy->exe->parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  screenshot("uninstall-vraag");
  // Its web processes outlive it by a moment and write into the temporary
  // home until they end: the test waits for them too.
  const std::vector<pid_t> web = testkit::web_processes_of(copy->pid);
  EXPECT_FALSE(web.empty());
  ::kill(copy->pid, SIGTERM);
  EXPECT_TRUE(
      eventually([&] { return !fs::exists("/proc/" + std::to_string(copy->pid) + "/exe"); }));
  EXPECT_TRUE(eventually([&] { return testkit::processes_ended(web); }));
}

TEST_F(SetupExe, WithoutADisplayTheStartFails) {
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  platform::Child setup = start({kSetup.string(), "--preview", "klaar"}, err);
  auto ended = setup.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 101);
  EXPECT_NE(trace().find("ZELK Setup kon niet starten: "), std::string::npos) << trace();
}

}  // namespace
