#include "launcher/src/paths/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testing_support::TempEnv;
using testing_support::write_text;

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
    EXPECT_EQ(fs::is_directory(base / "TavenMoor"), c.legacy_dir);
  }
}

TEST(Paths, LogsFolderIsCreated) {
  TempEnv env;
  EXPECT_EQ(paths::logs_dir(), env.data_home() / "ZELK RP/logs");
  EXPECT_TRUE(fs::is_directory(env.data_home() / "ZELK RP/logs"));
}

TEST(Paths, GameFolderFromClientDirSetting) {
  struct Case {
    const char* client_dir;
    bool legacy_exists;
    const char* expected;  // relative to the data home when it starts with "."
  };
  const Case cases[] = {
      {"", false, ".zelk"},
      {" \t\u3000 ", false, ".zelk"},  // Unicode white space only
      {"", true, ".tavenmoor"},
      {"  /spel/map  ", true, "/spel/map"},
      {"relatief", false, "relatief"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client_dir);
    TempEnv env;
    if (c.legacy_exists) fs::create_directories(env.data_home() / ".tavenmoor");
    write_text(env.data_home() / "ZELK RP/settings.json",
               "{\"configVersion\": 2, \"clientDir\": " + base::json::quote(c.client_dir) + "}");
    const fs::path expected =
        c.expected[0] == '.' ? env.data_home() / c.expected : fs::path(c.expected);
    EXPECT_EQ(paths::resolve_game_dir(), expected);
    EXPECT_EQ(paths::current_game_dir(), expected);
    EXPECT_FALSE(fs::exists(env.data_home() / ".zelk"));  // nothing is created
  }
}

TEST(Paths, GameDirsLayoutAndLogsFolder) {
  TempEnv env;
  const paths::GameDirs d = paths::game_dirs("/g");
  EXPECT_EQ(d.root, fs::path("/g"));
  EXPECT_EQ(d.libraries, fs::path("/g/libraries"));
  EXPECT_EQ(d.assets, fs::path("/g/assets"));
  EXPECT_EQ(d.versions, fs::path("/g/versions"));
  EXPECT_EQ(d.working_dir, fs::path("/g"));
  EXPECT_EQ(d.natives, fs::path("/g/natives"));

  EXPECT_EQ(paths::game_logs_dir(), env.data_home() / ".zelk/logs");
  EXPECT_TRUE(fs::is_directory(env.data_home() / ".zelk/logs"));
}
