/*
 * Writes a settings file with one clientDir per row and checks which game folder comes out of it,
 * with and without the legacy folder on disk.
 */
#include "launcher/src/gamedir/game_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::TempEnv;
using testkit::write_text;

TEST(GameDir, FromClientDirSetting) {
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
    // A new environment for each row, so a legacy folder made for one row cannot decide the next.
    TempEnv env;
    if (c.legacy_exists) fs::create_directories(env.data_home() / ".tavenmoor");
    write_text(env.data_home() / "ZELK RP/settings.json",
               "{\"configVersion\": 2, \"clientDir\": " + base::json::quote(c.client_dir) + "}");
    // ".zelk" is looked for below the data home, while "relatief" is expected back just as
    // written.
    const fs::path expected =
        c.expected[0] == '.' ? env.data_home() / c.expected : fs::path(c.expected);
    EXPECT_EQ(gamedir::resolve_game_dir(), expected);
    EXPECT_FALSE(fs::exists(env.data_home() / ".zelk"));  // nothing is created
  }
}
