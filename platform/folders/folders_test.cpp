/*
 * Checks the folder lookups by changing environment variables and asking again, which works
 * because each lookup reads the environment afresh. TempEnv supplies the home, data, config and
 * temporary folders that the expected paths are built from. The deleted-program case cannot run in
 * the test process itself, so the binary copies itself, starts the copy with a report variable
 * set, and reads back what an initializer in the copy wrote.
 */
#include "platform/folders/folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::TempEnv;
using testkit::write_text;

TEST(Folders, DataFolderFollowsXdgThenHomeThenDot) {
  TempEnv env;
  EXPECT_EQ(platform::roaming_app_data_dir(), env.data_home());

  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(platform::roaming_app_data_dir(), env.home() / ".local/share");

  // A relative XDG value is not valid and falls back to HOME.
  env.set("XDG_DATA_HOME", "relative/share");
  EXPECT_EQ(platform::roaming_app_data_dir(), env.home() / ".local/share");

  // An empty value counts as unset. With HOME gone as well, the find function has nothing to
  // return, and only roaming_app_data_dir() turns that into ".".
  env.set("XDG_DATA_HOME", "");
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(platform::find_roaming_app_data_dir().has_value());
  EXPECT_EQ(platform::roaming_app_data_dir(), fs::path("."));
  EXPECT_FALSE(platform::applications_dir().has_value());
}

TEST(Folders, ApplicationsAndTemp) {
  TempEnv env;
  EXPECT_EQ(platform::applications_dir(), env.data_home() / "applications");
  EXPECT_EQ(platform::temp_dir(), env.tmp_dir());
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
}

TEST(Folders, PersonalAndTemporaryFolders) {
  TempEnv env;
  env.set("XDG_CACHE_HOME", std::nullopt);
  env.set("XDG_STATE_HOME", "relatief");  // not absolute: only the default stands
  // desktop_dir() answers only for an existing folder, so without this the Desktop entry would be
  // missing below.
  fs::create_directories(env.home() / "Desktop");
  // The comparison is order-sensitive: home and its five defaults, then the XDG variables that
  // hold absolute paths (here data and config), then desktop and applications.
  const std::vector<fs::path> personal = {env.home(),
                                          env.home() / ".local/share",
                                          env.home() / ".config",
                                          env.home() / ".cache",
                                          env.home() / ".local/state",
                                          env.home() / ".local/bin",
                                          env.data_home(),
                                          env.config_home(),
                                          env.home() / "Desktop",
                                          env.data_home() / "applications"};
  EXPECT_EQ(platform::personal_folders(), personal);
  EXPECT_EQ(platform::temporary_folders(),
            (std::vector<fs::path>{env.runtime_dir(), env.tmp_dir(), "/tmp"}));

  env.set("XDG_RUNTIME_DIR", "");
  // A relative TMPDIR is left out of this list, although temp_dir() would return it as it stands.
  env.set("TMPDIR", "tmp");
  env.set("HOME", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_TRUE(platform::personal_folders().empty());
  EXPECT_EQ(platform::temporary_folders(), std::vector<fs::path>{"/tmp"});
}

// Started by the test below as a copy of this program: deletes its own file,
// writes what executable_path() says and ends before any test runs.
const bool kReportingExecutablePath = [] {
  const char* report = std::getenv("TM_REPORT_EXECUTABLE_PATH");
  if (report == nullptr) return false;
  std::error_code ec;
  // Deleting first makes the kernel's link end in " (deleted)", the note executable_path() has to
  // strip.
  fs::remove(fs::read_symlink("/proc/self/exe", ec), ec);
  auto exe = platform::executable_path();
  // The temporary stream is closed at the end of this statement, so the report is on disk before
  // _Exit, which runs no destructors.
  std::ofstream(report) << (exe ? exe->string() : "<none>");
  std::_Exit(0);
}();

TEST(Folders, ExecutablePathOfADeletedProgramFileIsItsOwnPath) {
  TempEnv env;
  const fs::path copy = env.root() / "launcher copy";
  const fs::path report = env.root() / "report.txt";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
  fs::permissions(copy, fs::perms::owner_all);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TM_REPORT_EXECUTABLE_PATH", report.c_str(), 1);
    // execv returns only on failure; _exit(127) then ends the child before it can go on running
    // tests, and the status check below fails.
    const char* argv[] = {copy.c_str(), nullptr};
    ::execv(copy.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(testkit::read_text(report), copy.string());
}

TEST(Folders, ExecutableFolderIsTheTestBinarysFolder) {
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_EQ(platform::executable_dir(), exe->parent_path());
}

TEST(Folders, DesktopFromUserDirsOnlyWhenItExists) {
  TempEnv env;
  // Default $HOME/Desktop, only once it exists.
  EXPECT_FALSE(platform::desktop_dir().has_value());
  fs::create_directories(env.home() / "Desktop");
  EXPECT_EQ(platform::desktop_dir(), env.home() / "Desktop");

  // user-dirs.dirs names another folder ($HOME form and absolute form).
  write_text(env.config_home() / "user-dirs.dirs",
             "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
             "XDG_DESKTOP_DIR=\"$HOME/Bureaublad\"\n");
  // The folder named in the file does not exist yet, and the existing $HOME/Desktop is not used in
  // its place.
  EXPECT_FALSE(platform::desktop_dir().has_value());
  fs::create_directories(env.home() / "Bureaublad");
  EXPECT_EQ(platform::desktop_dir(), env.home() / "Bureaublad");

  // The spaces check that the value is read up to its closing quote.
  fs::path abs = env.root() / "elders met spatie";
  fs::create_directories(abs);
  write_text(env.config_home() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + abs.string() + "\"\n");
  EXPECT_EQ(platform::desktop_dir(), abs);

  // Set to the home folder itself: the desktop is switched off.
  write_text(env.config_home() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  // "$HOME/" leaves nothing after the prefix and slash are removed, so the answer is nullopt even
  // though $HOME/Desktop exists.
  EXPECT_FALSE(platform::desktop_dir().has_value());
}
