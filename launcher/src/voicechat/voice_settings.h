#pragma once

// The voice-chat mod's client settings as the page shows and changes them:
// the mod's own properties file and the push-to-talk key in options.txt.
// Both files are read and written directly; nothing is kept here.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files/path_below.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace voicechat {

inline constexpr std::string_view kDefaultPttKey = "key.keyboard.caps.lock";

struct VoiceSettings {
  bool push_to_talk = true;
  std::string ptt_key = std::string(kDefaultPttKey);
  double volume = 1.0;
  double mic_amplification = 1.0;
  double activation_threshold = -50.0;
  bool muted = false;
  std::string microphone;
  std::string speaker;
  bool operator==(const VoiceSettings&) const = default;
  static const base::json::Table<VoiceSettings>& table();
};

// <game>/config/voicechat/voicechat-client.properties. Nothing is created.
base::PathBelow voice_config_path(const paths::GameDir& game_dir);

// The record from the page: an object (every key optional, unknown keys
// skipped, a value of another type or null refused) or an array of up to
// eight values in key order. Error: the reader's fault text.
base::Result<VoiceSettings> voice_settings_argument(const base::json::Value& value);

// The record as the page sees it, keys in field order; a number that is not
// finite is written as null.
base::json::Value voice_settings_json(const VoiceSettings& settings);

// The settings from the two files; a missing or unreadable file or value
// gives the defaults. Never fails.
VoiceSettings load_voice_settings(const paths::GameDir& game_dir);

// Writes the seven keys of the mod's file (numbers limited to their ranges,
// line breaks in device names replaced by spaces), then the first
// push-to-talk line of options.txt (or a new last line) when the key is a
// game key name: "key." and at most 63 bytes, no control characters. A key
// that is not is left as it was, and that is no error. An options.txt that
// cannot be read is left alone (error); missing, it is made. Error: the
// failing step's text; the mod's file keeps its new values when options.txt
// fails.
base::Result<void> save_voice_settings(const paths::GameDir& game_dir,
                                       const VoiceSettings& settings);

}  // namespace voicechat
