/*
 * Exercises the shared install-folder helpers against real files, registry keys and processes:
 * finding the folder, judging it for removal or installation, measuring it, ending its launcher,
 * reading its file list and building desktop entries. Except for the string-only desktop entry
 * test, each test starts with a fresh TempEnv and creates its folders and files under it. State
 * builds up inside a test, so later expectations depend on the keys, links and processes made by
 * earlier lines.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/src/common/folders.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;

const std::string kEntry = std::string(kUninstallRoot) + "\\TavenMoor Launcher";

TEST(InstallDir, FromTheEntryWithoutQuotesElseTheDefault) {
  testkit::TempEnv env;
  const fs::path fallback = env.data_home() / "TavenMoor Launcher";
  EXPECT_EQ(resolve_install_dir(), fallback);
  auto key = Key::create(Hive::current_user, kEntry);
  ASSERT_TRUE(key);
  // Each round overwrites the same value, so the rounds do not add up. A pair of quotes with
  // nothing between them ends the same way as an empty text: the default folder.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"/opt/zelk", "/opt/zelk"},
      {"\"/opt/met spatie\"", "/opt/met spatie"},
      {"\"\"", fallback},
      {"", fallback},
      {" /opt/zelk ", " /opt/zelk "},  // nothing but quotes is trimmed
  };
  for (const auto& [stored, expected] : cases) {
    ASSERT_TRUE(key->set_text("InstallLocation", stored));
    EXPECT_EQ(resolve_install_dir(), expected) << stored;
  }
  ASSERT_TRUE(key->set_number("InstallLocation", 7));  // not a text
  EXPECT_EQ(resolve_install_dir(), fallback);
}

TEST(InstallDir, EntryFoundByKeyNameOrExactDisplayName) {
  testkit::TempEnv env;
  EXPECT_FALSE(find_uninstall_key());
  ASSERT_TRUE(Key::create(Hive::current_user, kUninstallRoot));
  EXPECT_FALSE(find_uninstall_key());
  // This name differs from the wanted one only in case, which must not be enough for a match.
  auto other = Key::create(Hive::current_user, std::string(kUninstallRoot) + "\\A");
  ASSERT_TRUE(other && other->set_text("DisplayName", "zelk rp launcher"));
  EXPECT_FALSE(find_uninstall_key());
  auto named = Key::create(Hive::current_user, std::string(kUninstallRoot) + "\\B");
  ASSERT_TRUE(named && named->set_text("DisplayName", "ZELK RP Launcher"));
  EXPECT_EQ(find_uninstall_key()->path, std::string(kUninstallRoot) + "\\B");
  // Key B still carries the matching display name here, so this also proves that the key name wins
  // over the display name.
  ASSERT_TRUE(Key::create(Hive::current_user, kEntry));
  EXPECT_EQ(find_uninstall_key()->path, kEntry);
}

TEST(FolderSize, CountsFilesAndLinksWithoutFollowingThem) {
  testkit::TempEnv env;
  const fs::path root = env.root() / "size";
  EXPECT_EQ(folder_size(root), 0u);
  testkit::write_text(root / "a", std::string(1000, 'a'));
  testkit::write_text(root / "sub/b", std::string(500, 'b'));
  testkit::write_text(env.root() / "big", std::string(100'000, 'c'));
  fs::create_symlink(env.root() / "big", root / "link");
  fs::create_directory_symlink(env.root(), root / "dirlink");
  // lstat gives a link's size as the length of its target path, so the expected total is 1000 +
  // 500 plus the lengths of two paths. The 100,000 bytes of "big" must not show up, and following
  // "dirlink" would lead back into the measured folder itself.
  const auto links = fs::symlink_status(root / "link").type() == fs::file_type::symlink
                         ? (env.root() / "big").string().size() + env.root().string().size()
                         : 0;
  EXPECT_EQ(folder_size(root), 1500u + links);
}

TEST(StopLauncher, EndsOnlyTheLauncherOfTheInstallFolder) {
  testkit::TempEnv env;
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  const fs::path elsewhere = env.root() / "elders";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  // Stand-ins: copies of sleep under the launcher's file name.
  fs::copy_file("/bin/sleep", dir / "tavenmoor-launcher");
  // Both programs have the same file name, so only the full path can tell them apart.
  fs::copy_file("/bin/sleep", elsewhere / "tavenmoor-launcher");
  auto start = [](const fs::path& program) {
    platform::ProcessOptions o;
    o.program = program;
    o.args = {"60"};
    auto child = platform::Child::start(o);
    EXPECT_TRUE(child);
    return std::move(*child);
  };
  platform::Child ours = start(dir / "tavenmoor-launcher");
  platform::Child other = start(elsewhere / "tavenmoor-launcher");
  // Wait until both run their program (not the spawn helper any more).
  EXPECT_TRUE(testkit::eventually([&] {
    // A child counts once its exe path names the copy. Without this wait stop_launcher could look
    // too early, find nothing running and return true with the launcher still starting.
    int seen = 0;
    for (const auto& p : platform::list_processes())
      if (p.pid == ours.pid() || p.pid == other.pid())
        seen += p.exe && p.exe->filename() == "tavenmoor-launcher";
    return seen == 2;
  }));
  EXPECT_TRUE(stop_launcher(dir));
  auto ended = ours.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGKILL);
  // The outer result says whether the query worked; the inner one stays empty while the process is
  // still running.
  auto still = other.try_wait();
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still) << "the same-named program elsewhere was stopped";
  other.signal(SIGKILL);
  (void)other.wait();
  EXPECT_TRUE(stop_launcher(dir)) << "nothing left to stop";
}

TEST(InstallFolderCheck, RefusesFoldersThatAreNotAnInstallation) {
  testkit::TempEnv env;
  const fs::path good = env.data_home() / "TavenMoor Launcher";
  // One byte is enough: the check wants a regular file with a marker name and does not read it.
  // The "listed" folder below passes on the other marker alone.
  testkit::write_text(good / "tavenmoor-launcher", "x");
  const fs::path listed = env.root() / "listed";
  testkit::write_text(listed / "uninstall.list", "x\n");
  fs::create_directory_symlink(good, env.root() / "link");
  // With a marker in each of these three folders, a refusal has to come from the list of personal
  // and temporary folders and not from a missing launcher.
  testkit::write_text(env.home() / "tavenmoor-launcher", "x");
  testkit::write_text(env.data_home() / "tavenmoor-launcher", "x");
  testkit::write_text(env.tmp_dir() / "tavenmoor-launcher", "x");
  fs::create_directories(env.root() / "empty");
  EXPECT_EQ(unsafe_install_dir_reason(good), std::nullopt);
  EXPECT_EQ(unsafe_install_dir_reason(good.string() + "/"), std::nullopt);
  EXPECT_EQ(unsafe_install_dir_reason(listed), std::nullopt);
  // "link" is refused although it leads to the good folder. "empty" and "missing" are refused here
  // because there is nothing in them to remove, yet both pass the install check below.
  for (const fs::path& refused :
       {fs::path("/"), env.home(), fs::path(env.home().string() + "/"), env.data_home(),
        env.config_home(), env.runtime_dir(), env.tmp_dir(), env.root() / "link",
        env.root() / "empty", env.root() / "missing", fs::path("relative/TavenMoor Launcher")}) {
    EXPECT_TRUE(unsafe_install_dir_reason(refused)) << refused;
  }
  // Installing may also go into a new or an empty folder, nowhere else.
  EXPECT_EQ(unusable_install_dir_reason(env.root() / "missing"), std::nullopt);
  EXPECT_EQ(unusable_install_dir_reason(env.root() / "empty"), std::nullopt);
  EXPECT_EQ(unusable_install_dir_reason(good), std::nullopt);
  fs::create_directory_symlink(env.home(), env.root() / "home-link");
  // "home-link/.config" has its link higher up in the path, where lstat on the last part does not
  // notice it; comparing device and inode numbers does. "empty/../missing" falls on its dots
  // before the disk is looked at.
  for (const fs::path& refused :
       {fs::path("/"), env.home(), env.root() / "home-link", env.root() / "home-link/.config",
        env.root() / "empty/../missing", env.root() / "link"}) {
    EXPECT_TRUE(unusable_install_dir_reason(refused)) << refused;
  }
}

TEST(FileList, OnlyPlainNames) {
  testkit::TempEnv env;
  EXPECT_TRUE(read_file_list(env.root()).empty());
  // The last name has no newline after it and must still be read.
  testkit::write_text(env.root() / "uninstall.list",
                      "tavenmoor-launcher\n../x\n/etc/passwd\n.\n..\n\nicon.png");
  EXPECT_EQ(read_file_list(env.root()),
            (std::vector<std::string>{"tavenmoor-launcher", "icon.png"}));
}

TEST(DesktopEntry, ExecQuotesPathsAndEscapesTheFormat) {
  EXPECT_EQ(desktop_exec_arg("/a b/c"), "\"/a b/c\"");
  // The quote, dollar, backtick and backslash each gain a backslash, while the percent sign is
  // doubled.
  EXPECT_EQ(desktop_exec_arg("/a\"$`\\%/c"), "\"/a\\\"\\$\\`\\\\%%/c\"");
  // The switch stays unquoted because it starts with "--", and the empty comment leaves out the
  // Comment line.
  const std::string entry =
      desktop_entry("ZELK RP Launcher verwijderen",
                    {"/home/u/TavenMoor Launcher/TavenMoor-Uninstall", "--uninstall"},
                    fs::path("/home/u/TavenMoor Launcher/icon.png"), "");
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=ZELK RP Launcher verwijderen\n"
            "Exec=\"/home/u/TavenMoor Launcher/TavenMoor-Uninstall\" --uninstall\n"
            "Icon=/home/u/TavenMoor Launcher/icon.png\nTerminal=false\nCategories=Game;\n");
  // A backslash in a path is escaped twice: once for Exec, once for the value.
  EXPECT_NE(desktop_entry("x", {"/a\\b"}, std::nullopt, "").find("Exec=\"/a\\\\\\\\b\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace setup
