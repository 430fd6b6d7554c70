/*
 * Checks loading, saving and the page's argument form of the voice settings against real files in
 * a temporary folder. The fixture tests write the mod's properties or options.txt by hand, call
 * load or save, and compare the file text or the record that comes back. Exact file texts are
 * compared so that lost foreign lines, a changed order or a different number format show up. The
 * last test needs no files and feeds JSON straight to the reader.
 */
#include "launcher/src/voicechat/voice_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files/files.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using testkit::read_text;
using voicechat::VoiceSettings;

namespace {

using gamedir::test_support::checked_game_dir;

// The members are initialised in the order declared: `game` needs `env`, and `props` and `options`
// need `game`.
class Voice : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  fs::path props = voicechat::voice_config_path(checked_game_dir(game)).path();
  fs::path options = game / "options.txt";

  // A failed assertion in here leaves just this helper; the test that called it runs on, already
  // marked as failed.
  void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::write_file_atomic(file, text));
  }
};

}  // namespace

TEST_F(Voice, NothingSavedGivesTheDefaults) {
  EXPECT_EQ(voicechat::load_voice_settings(checked_game_dir(game)), VoiceSettings{});
  EXPECT_EQ(json::write(voicechat::voice_settings_json(
                voicechat::load_voice_settings(checked_game_dir(game)))),
            R"({"pushToTalk":true,"pttKey":"key.keyboard.caps.lock","volume":1.0,)"
            R"("micAmplification":1.0,"activationThreshold":-50.0,"muted":false,)"
            R"("microphone":"","speaker":""})");
}

TEST_F(Voice, SaveLimitsNumbersAndKeepsDeviceNamesOnOneLine) {
  // One key to replace in place, plus a comment and a foreign key that must survive. The keys not
  // there yet are added at the end, in the order save lists them.
  put(props, "# by the mod\nmicrophone_activation_type=PTT\nother=kept\n");
  // All three numbers lie outside their ranges: 2.5 is above 2, -1 below 0 and -200 below -127.
  const VoiceSettings s{.push_to_talk = false,
                        .ptt_key = "key.mouse.left",
                        .volume = 2.5,
                        .mic_amplification = -1,
                        .activation_threshold = -200,
                        .muted = true,
                        .microphone = "Mic\r\nUSB",
                        .speaker = "Speaker\n2"};
  ASSERT_TRUE(voicechat::save_voice_settings(checked_game_dir(game), s));
  EXPECT_EQ(read_text(props),
            "# by the mod\nmicrophone_activation_type=VOICE\nother=kept\nvoice_chat_volume=2.00\n"
            "microphone_amplification=0.00\nvoice_activation_threshold=-127.0\nmuted=true\n"
            "microphone=Mic  USB\nspeaker=Speaker 2\n");
  EXPECT_EQ(read_text(options), "key_key.push_to_talk:key.mouse.left\n");
  // What comes back is the limited record, not the one handed in.
  EXPECT_EQ(voicechat::load_voice_settings(checked_game_dir(game)),
            (VoiceSettings{.push_to_talk = false,
                           .ptt_key = "key.mouse.left",
                           .volume = 2.0,
                           .mic_amplification = 0.0,
                           .activation_threshold = -127.0,
                           .muted = true,
                           .microphone = "Mic  USB",
                           .speaker = "Speaker 2"}));

  // The second save meets keys that exist already. It covers rounding (1.234 to 1.23) and the
  // upper end of the threshold (10 to 0).
  ASSERT_TRUE(voicechat::save_voice_settings(
      checked_game_dir(game),
      {.volume = 1.0, .mic_amplification = 1.234, .activation_threshold = 10}));
  const auto back = voicechat::load_voice_settings(checked_game_dir(game));
  EXPECT_EQ(back.volume, 1.0);
  // An exact comparison works because the text "1.23" is parsed to the same double as the literal.
  EXPECT_EQ(back.mic_amplification, 1.23);
  EXPECT_EQ(back.activation_threshold, 0.0);
  EXPECT_NE(read_text(props).find("voice_chat_volume=1.00\n"), std::string::npos);
}

TEST_F(Voice, PushToTalkKeys) {
  // The CRLF shows whether the file was rewritten: an accepted key turns the line ends into plain
  // LF, a refused one must leave each byte as it was. The second push-to-talk line must survive
  // both.
  const std::string original = "a:1\r\nkey_key.push_to_talk:key.x\r\nkey_key.push_to_talk:second\n";
  // 4 + 59 = 63 bytes, the longest key accepted; the case with one more "a" is refused.
  const std::string key63 = "key." + std::string(59, 'a');
  struct Case {
    std::string key;
    bool written;
  };
  const Case cases[] = {
      {"key.mouse.left", true}, {key63, true},        {"mouse.left", false}, {"", false},
      {"key", false},           {key63 + "a", false}, {"key.a\nb:c", false}, {"key.a\tb", false},
      {"KEY.x", false},
  };
  for (const auto& c : cases) {
    put(options, original);
    // Saving succeeds for a refused key too, as the mod's file is still written.
    ASSERT_TRUE(voicechat::save_voice_settings(checked_game_dir(game), {.ptt_key = c.key}))
        << c.key;
    const std::string want =
        c.written ? "a:1\nkey_key.push_to_talk:" + c.key + "\nkey_key.push_to_talk:second\n"
                  : original;
    EXPECT_EQ(read_text(options), want) << c.key;
  }
  // The first push-to-talk line is the one read; an empty one is read as empty.
  put(options, "key_key.push_to_talk:\nkey_key.push_to_talk:key.y\n");
  EXPECT_EQ(voicechat::load_voice_settings(checked_game_dir(game)).ptt_key, "");
}

TEST_F(Voice, ReadingTheModsValues) {
  // "voice" and "TRUE" differ from the expected spelling in case alone, and "loud" is no number.
  // These three end at push-to-talk on, not muted and volume 1.0, the same as the defaults.
  put(props,
      "microphone_activation_type=voice\nvoice_chat_volume=loud\nmicrophone_amplification=1.5\n"
      "voice_activation_threshold=-12.5\nmuted=TRUE\nmicrophone=Headset\n");
  EXPECT_EQ(voicechat::load_voice_settings(checked_game_dir(game)),
            (VoiceSettings{
                .mic_amplification = 1.5, .activation_threshold = -12.5, .microphone = "Headset"}));
}

TEST_F(Voice, AnOptionsFileThatCannotBeReadIsLeftAlone) {
  fs::create_directories(options);  // a folder where the file should be
  auto saved = voicechat::save_voice_settings(checked_game_dir(game), {.muted = true});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(fs::is_directory(options));
  // The mod's file is written before options.txt is read, so the new value is there despite the
  // error.
  EXPECT_NE(read_text(props).find("muted=true\n"), std::string::npos);
}

TEST(VoiceArgument, ObjectAndArrayForms) {
  auto read = [](const char* text) {
    return voicechat::voice_settings_argument(*json::parse(text));
  };
  EXPECT_EQ(read(R"({"volume":2,"muted":true,"unknown":1})"),
            (VoiceSettings{.volume = 2.0, .muted = true}));
  // By position: push-to-talk, key, volume. The five values left out keep their defaults.
  EXPECT_EQ(read(R"([false,"key.x",0.5])"),
            (VoiceSettings{.push_to_talk = false, .ptt_key = "key.x", .volume = 0.5}));
  // Wrong types, a null value, nine values for eight fields, and a record that is itself null.
  for (const char* bad : {R"({"volume":"1"})", R"({"muted":null})", R"({"muted":1})",
                          R"([true,"k",1,1,1,false,"m","s","extra"])", "null"}) {
    EXPECT_FALSE(read(bad)) << bad;
  }
}
