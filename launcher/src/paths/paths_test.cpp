/*
 * Checks the choice of data folder, the creation of the logs folder and the fixed game folder
 * layout. The first two work on real folders under a temporary data home, while the layout is
 * compared by name only.
 */
#include "launcher/src/paths/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::TempEnv;
using testkit::write_text;

TEST(Paths, DataFolderPrefersCurrentThenLegacyName) {
  struct Case {
    const char* name;
    bool current_dir, current_file, legacy_dir;
    const char* expected;
  };
  const Case cases[] = {
      {"neither", false, false, false, "ZELK RP"},
      {"only legacy", false, false, true, "TavenMoor"},
      {"both", true, false, true, "ZELK RP"},
      {"current is a file", false, true, true, "TavenMoor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each case keeps folders made by one row from deciding the next.
    TempEnv env;
    const fs::path base = env.data_home();
    if (c.current_dir) fs::create_directories(base / "ZELK RP");
    if (c.current_file) write_text(base / "ZELK RP", "x");
    if (c.legacy_dir) fs::create_directories(base / "TavenMoor");

    EXPECT_EQ(paths::app_data_dir(), base / c.expected);
    EXPECT_TRUE(fs::is_directory(base / c.expected));
    // Nothing is renamed, and no current folder appears beside a used legacy one.
    EXPECT_EQ(fs::exists(base / "ZELK RP"),
              c.current_dir || c.current_file || std::string(c.expected) == "ZELK RP");
    // The legacy folder must neither vanish when used nor appear when it wasn't there.
    EXPECT_EQ(fs::is_directory(base / "TavenMoor"), c.legacy_dir);
  }
}

TEST(Paths, LogsFolderIsCreated) {
  TempEnv env;
  // Neither name exists yet, so the current one is chosen and created along with logs.
  EXPECT_EQ(paths::logs_dir(), env.data_home() / "ZELK RP/logs");
  EXPECT_TRUE(fs::is_directory(env.data_home() / "ZELK RP/logs"));
}

TEST(Paths, GameDirsLayout) {
  // /g needn't exist, since the layout only joins names.
  const paths::GameDirs d = paths::game_dirs("/g");
  EXPECT_EQ(d.root, fs::path("/g"));
  EXPECT_EQ(d.libraries, fs::path("/g/libraries"));
  EXPECT_EQ(d.assets, fs::path("/g/assets"));
  EXPECT_EQ(d.versions, fs::path("/g/versions"));
  EXPECT_EQ(d.working_dir, fs::path("/g"));
  EXPECT_EQ(d.natives, fs::path("/g/natives"));
}
