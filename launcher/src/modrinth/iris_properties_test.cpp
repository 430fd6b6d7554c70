/*
 * Checks how the Iris properties file is written and read back: which lines change, which pack
 * names are refused, and what happens when the path cannot be read. The fixture gives each test a
 * fresh temporary root, a game folder under it and the properties path derived from that. The
 * tests then call the functions on that folder and look at the file on disk.
 */
#include "launcher/src/modrinth/iris_properties.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files/files.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::read_text;

namespace {

using gamedir::test_support::checked_game_dir;

class IrisProperties : public ::testing::Test {
 protected:
  // The order of these members matters: `game` is built from `env` and `file` from `game`, and
  // members are initialised in declaration order.
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  fs::path file = modrinth::iris_properties_path(checked_game_dir(game)).path();

  // A failed ASSERT here only leaves this helper; the calling test goes on with its next line.
  void put(const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::write_file_atomic(file, text));
  }
};

}  // namespace

TEST_F(IrisProperties, LineCases) {
  struct Case {
    std::optional<std::string> before;  // none: no file
    std::optional<std::string> name;
    bool enabled;
    std::string after;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, "enableShaders=false\n"},
      {std::nullopt, "a-1.zip", true, "enableShaders=true\nshaderPack=a-1.zip\n"},
      // Spaces around key and "=" go; a second line of the key stays.
      {"  enableShaders = true\nfoo = bar\nenableShaders=true\n", std::nullopt, false,
       "enableShaders=false\nfoo = bar\nenableShaders=true\n"},
      // A commented line is another key.
      {"#enableShaders=true", std::nullopt, false, "#enableShaders=true\nenableShaders=false\n"},
      // A bare key line gets the full line; CR LF becomes LF.
      {"shaderPack\r\nx=1\r\n", "p-2.zip", true, "shaderPack=p-2.zip\nx=1\nenableShaders=true\n"},
      // Without a name the pack line stays as it is.
      {"shaderPack=old.zip\nenableShaders=true\n", std::nullopt, false,
       "shaderPack=old.zip\nenableShaders=false\n"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote, so a case without `before` really starts with no file
    // or folder.
    fs::remove_all(game);
    if (c.before) put(*c.before);
    ASSERT_TRUE(modrinth::write_iris_properties(checked_game_dir(game), c.name, c.enabled))
        << c.before.value_or("<none>");
    EXPECT_EQ(read_text(file), c.after) << c.before.value_or("<none>");
  }
}

TEST_F(IrisProperties, NamesThatAreNotOneFileNameAreRefused) {
  // Known content, so that the comparison after the loop shows that none of the refused names
  // changed the file.
  put("enableShaders=false\n");
  // The name with a NUL needs its explicit length 3; built from the literal alone it would end at
  // the NUL and be just "a".
  for (const std::string& bad : std::vector<std::string>{
           "pack.zip\nenableShaders=true", "pack.zip\renableShaders=true", "a/b.zip", "a\\b.zip",
           "..", ".", "", std::string("a\0b", 3), "tab\t.zip"}) {
    EXPECT_EQ(modrinth::write_iris_properties(checked_game_dir(game), bad, true).error().text(),
              "Ongeldige bestandsnaam")
        << bad;
    EXPECT_FALSE(modrinth::is_valid_shader_pack_name(bad)) << bad;
  }
  EXPECT_EQ(read_text(file), "enableShaders=false\n");
  EXPECT_TRUE(modrinth::is_valid_shader_pack_name("Complementary v5 (1).zip"));
}

TEST_F(IrisProperties, AFileThatCannotBeReadIsLeftAlone) {
  fs::create_directories(file);  // a folder where the file should be
  auto got = modrinth::write_iris_properties(checked_game_dir(game), std::nullopt, false);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().text().empty());
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(IrisProperties, ShadersEnabledReadsOnlyTheExactLine) {
  // Nothing has been put yet: a missing file reads as shaders off.
  EXPECT_FALSE(modrinth::iris_shaders_enabled(checked_game_dir(game)));
  // Blanks and CR around the line are ignored, but blanks around "=" are not: "enableShaders =
  // true" reads as off here, although the writer does take such a line for the key.
  const std::pair<std::string, bool> cases[] = {
      {"x=1\n  enableShaders=true \r\n", true},
      {"enableShaders = true\n", false},
      {"enableShaders=TRUE\n", false},
      {"enableShaders=false\n", false},
  };
  for (const auto& [text, want] : cases) {
    put(text);
    EXPECT_EQ(modrinth::iris_shaders_enabled(checked_game_dir(game)), want) << text;
  }
}
