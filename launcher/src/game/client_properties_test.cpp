/*
 * Runs the settings mirror against real files in temporary game folders. Writing is checked by
 * comparing whole file texts, so the order of keys and the lines that must survive count as well.
 * Reading back is driven by a table of file texts, each with a record stamp and a check on the
 * merged result. Two tests make one of the files unusable and confirm that options.txt is left as
 * it was, and the last sends a record out and back in.
 */
#include "launcher/src/game/client_properties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/temp_env.h"

namespace {

using settings_file::Settings;
using testkit::read_text;
using testkit::write_text;
namespace fs = std::filesystem;

TEST(ClientProperties, PathInGameFolder) {
  testkit::TempEnv env;
  const fs::path folder = env.root() / "spel";
  EXPECT_EQ(game::client_properties_path(gamedir::test_support::checked_game_dir(folder)).path(),
            folder / "config" / "tavenmoor-client.properties");
}

TEST(ClientProperties, ApplyWritesTheTenKeysAndOptions) {
  testkit::TempEnv env;
  const fs::path folder = env.root() / "spel";
  Settings s;
  s.ram_mb = 6000;
  s.width = 1920;
  s.height = 1080;
  s.fullscreen = true;
  s.tier = "hoog";
  s.discord_rpc = false;
  s.emote_camera = "front";
  s.free_look = "always";
  // Above the limit, so the file must show 2.00: the value is limited on writing, not just on
  // import.
  s.emote_speed = 5.0f;
  s.updated_at = 1700000000123;
  // The client's own keys and comments stay; quality.tier keeps its place.
  write_text(game::client_properties_path(gamedir::test_support::checked_game_dir(folder)).path(),
             "# client\nserver.address=x\nquality.tier=laag\nmine=1\n");
  ASSERT_TRUE(
      game::apply_settings_to_game(gamedir::test_support::checked_game_dir(folder), s).has_value());
  // The whole text is compared. quality.tier is changed where it stood, and the nine keys the file
  // lacked follow at the end in the order of the list in apply_settings_to_game.
  EXPECT_EQ(
      read_text(
          game::client_properties_path(gamedir::test_support::checked_game_dir(folder)).path()),
      "# client\nserver.address=x\nquality.tier=hoog\nmine=1\n"
      "game.memory-mb=6000\ngame.width=1920\ngame.height=1080\ngame.fullscreen=true\n"
      "discord.enabled=false\nemote.camera=front\ncamera.free-look=always\n"
      "emote.speed=2.00\nsettings.updated-at=1700000000123\n");
  EXPECT_EQ(read_text(folder / "options.txt"), "fullscreen:true\n");
}

TEST(ClientProperties, EmoteSpeedText) {
  // The float nearest 1.255 is slightly smaller, hence "1.25". The infinities are cut to the
  // limits like other large values, while NaN has no side to be cut to and gives the default.
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.00"},
      {5.0f, "2.00"},
      {0.1f, "0.50"},
      {1.255f, "1.25"},
      {1.5f, "1.50"},
      {std::numeric_limits<float>::infinity(), "2.00"},
      {-std::numeric_limits<float>::infinity(), "0.50"},
      {std::numeric_limits<float>::quiet_NaN(), "1.00"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(game::emote_speed_text(v), text) << v;
}

TEST(ClientProperties, OptionsFullscreenLines) {
  // Covers empty text, a last line without a line end, CRLF turned into LF, repeated lines that
  // are each set, and a blank line that stays. The line with a leading space does not count as the
  // setting, so a real one is appended.
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"", false, "fullscreen:false\n"},
      {"a:1\nb:2", true, "a:1\nb:2\nfullscreen:true\n"},
      {"fullscreen:false\r\nx:1\r\nfullscreen:false\r\n", true,
       "fullscreen:true\nx:1\nfullscreen:true\n"},
      {"a:1\n\nb:2\n", false, "a:1\n\nb:2\nfullscreen:false\n"},
      {" fullscreen:true\n", false, " fullscreen:true\nfullscreen:false\n"},
      // Bytes that are not UTF-8 pass through untouched.
      {"name:\xff\xfe\nfullscreen:true\n", false, "name:\xff\xfe\nfullscreen:false\n"},
  };
  for (auto [in, on, out] : cases) EXPECT_EQ(game::options_with_fullscreen(in, on), out) << in;
}

TEST(ClientProperties, FailedPropertiesUpdateLeavesOptionsAlone) {
  testkit::TempEnv env;
  const fs::path folder = env.root() / "spel";
  // The opposite of what the settings below ask for, so a write to options.txt would show.
  write_text(folder / "options.txt", "fullscreen:false\n");
  // The byte 0xFF never occurs in UTF-8, so the properties update refuses the file and
  // apply_settings_to_game returns before it reaches options.txt.
  write_text(game::client_properties_path(gamedir::test_support::checked_game_dir(folder)).path(),
             "not utf8 \xff\n");
  Settings s;
  s.fullscreen = true;
  EXPECT_FALSE(
      game::apply_settings_to_game(gamedir::test_support::checked_game_dir(folder), s).has_value());
  EXPECT_EQ(read_text(folder / "options.txt"), "fullscreen:false\n");
}

TEST(ClientProperties, UnreadableOptionsIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testkit::TempEnv env;
  const fs::path folder = env.root() / "spel";
  const fs::path options = folder / "options.txt";
  write_text(options, "keep:me\n");
  ::chmod(options.c_str(), 0);
  // The result is kept and the file mode put back before the first assertion, so the text can be
  // read again below and a failing assertion does not leave the file locked.
  auto r =
      game::apply_settings_to_game(gamedir::test_support::checked_game_dir(folder), Settings{});
  ::chmod(options.c_str(), 0644);
  ASSERT_FALSE(r.has_value());
  // The lead "options.txt: " is added by apply_settings_to_game; the rest is the system's error,
  // 13 being EACCES on Linux.
  EXPECT_EQ(r.error().text(), "options.txt: geen toegang (rechten ontbreken) (os error 13)");
  EXPECT_EQ(read_text(options), "keep:me\n");
}

// One row of the import table. The check is a plain function pointer, so its lambda can capture
// nothing and sees just the merged record; a row that needs the defaults builds them itself.
struct ImportCase {
  const char* name;
  const char* file;     // nullptr: no file
  std::uint64_t saved;  // updatedAt of the record
  void (*expect)(const Settings&);
};

TEST(ClientProperties, ImportTable) {
  // The record the cases start from. Expected values that a case's file does not give, such as
  // 3072 for memory or 1280 for width, are its defaults.
  const Settings d;
  const ImportCase cases[] = {
      {"no file", nullptr, 5, [](const Settings& s) { EXPECT_EQ(s.updated_at, 5u); }},
      {"no stamp, record 0", "game.memory-mb=4000\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.ram_mb, 4000u); }},
      {"no stamp, record newer", "game.memory-mb=4000\n", 1,
       [](const Settings& s) {
         // Without a stamp the file counts as 0, older than the record's 1, so the 4000 in it is
         // not taken.
         EXPECT_EQ(s.ram_mb, 3072u);
         EXPECT_EQ(s.updated_at, 1u);
       }},
      {"equal stamps", "settings.updated-at=10\ngame.memory-mb=6000\n", 10,
       [](const Settings& s) { EXPECT_EQ(s.ram_mb, 6000u); }},
      {"plus stamp", "settings.updated-at=+20\ngame.width=800\n", 15,
       [](const Settings& s) {
         // The plus sign is accepted: the stamp reads as 20, newer than the record's 15, and
         // replaces it.
         EXPECT_EQ(s.width, 800u);
         EXPECT_EQ(s.updated_at, 20u);
       }},
      {"minus stamp counts 0", "settings.updated-at=-20\ngame.width=800\n", 15,
       [](const Settings& s) { EXPECT_EQ(s.width, 1280u); }},
      {"exponent stamp counts 0", "settings.updated-at=2e3\ngame.width=800\n", 15,
       [](const Settings& s) { EXPECT_EQ(s.width, 1280u); }},
      {"all fields",
       "settings.updated-at=99\ngame.memory-mb=65536\ngame.width=+1\ngame.height=2\n"
       "game.fullscreen=true\ndiscord.enabled=false\nquality.tier=hoog\n"
       "emote.camera=off\ncamera.free-look=always\nemote.speed=1.25\n",
       0,
       [](const Settings& s) {
         EXPECT_EQ(s.updated_at, 99u);
         EXPECT_EQ(s.ram_mb, 32768u);  // brought into the settings' range
         // Read from "+1". Width and height are taken as given; the range limit applies to memory.
         EXPECT_EQ(s.width, 1u);
         EXPECT_EQ(s.height, 2u);
         EXPECT_TRUE(s.fullscreen);
         EXPECT_FALSE(s.discord_rpc);
         EXPECT_EQ(s.tier, "hoog");
         EXPECT_EQ(s.emote_camera, "off");
         EXPECT_EQ(s.free_look, "always");
         // 1.25 has an exact binary form, so comparing for equality is sound here.
         EXPECT_EQ(s.emote_speed, 1.25f);
       }},
      {"invalid values leave fields",
       "game.memory-mb=4294967296\ngame.width=12a\ngame.height=\n"
       "game.fullscreen=TRUE\nquality.tier=Hoog\nemote.camera=side\n"
       "camera.free-look=never\nemote.speed=snel\n",
       0,
       [](const Settings& s) {
         // 4294967296 is one past the 32-bit maximum. Wrapped, it would be 0 and then be raised to
         // 1024; comparing the whole record shows that this field and the others kept their
         // defaults.
         Settings d;
         EXPECT_EQ(s, d);
       }},
      {"u32 max lowered", "game.memory-mb=4294967295\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.ram_mb, 32768u); }},
      {"memory 0 raised", "game.memory-mb=0\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.ram_mb, 1024u); }},
      {"memory 1023 raised", "game.memory-mb=1023\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.ram_mb, 1024u); }},
      {"speed above", "emote.speed=3\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.emote_speed, 2.0f); }},
      {"speed below", "emote.speed=0.1\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.emote_speed, 0.5f); }},
      {"speed beyond float range", "emote.speed=1e39\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.emote_speed, 2.0f); }},
      {"speed below float range", "emote.speed=1e-50\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.emote_speed, 0.5f); }},
      {"speed nan ignored", "emote.speed=nan\n", 0,
       [](const Settings& s) { EXPECT_EQ(s.emote_speed, 1.0f); }},
  };
  // Each case gets a fresh environment, so no file is left over from the one before, and the trace
  // puts the case's name in a failure message.
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempEnv env;
    const fs::path folder = env.root() / "spel";
    if (c.file)
      write_text(
          game::client_properties_path(gamedir::test_support::checked_game_dir(folder)).path(),
          c.file);
    // Just the stamp differs from the defaults, since it decides whether the file is merged at
    // all.
    Settings s = d;
    s.updated_at = c.saved;
    c.expect(game::import_client_settings(gamedir::test_support::checked_game_dir(folder), s));
  }
}

TEST(ClientProperties, RoundTripThroughTheFile) {
  testkit::TempEnv env;
  const fs::path folder = env.root() / "spel";
  Settings s;
  s.ram_mb = 5120;
  s.tier = "normaal";
  // Has to survive the two decimals of the file: 0.75 is written as "0.75" and reads back to the
  // same float. A value such as 1.255 would not compare equal.
  s.emote_speed = 0.75f;
  s.free_look = "off";
  s.updated_at = 42;
  ASSERT_TRUE(
      game::apply_settings_to_game(gamedir::test_support::checked_game_dir(folder), s).has_value());
  // A default record, whose stamp is not above 42, so the file's values are merged. Comparing
  // whole records also catches a field that is written but not read back.
  Settings other;
  EXPECT_EQ(game::import_client_settings(gamedir::test_support::checked_game_dir(folder), other),
            s);
}

}  // namespace
