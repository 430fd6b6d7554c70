/*
 * Moves the voice settings between a VoiceSettings record, the page's JSON and two files of the
 * game folder. Loading starts from the defaults and overwrites what the files supply; saving
 * writes the mod's properties first and the push-to-talk line of options.txt second. The two steps
 * are separate writes, so the first can stand without the second. Ranges are applied on saving
 * alone: loading and the JSON functions pass numbers on as they are.
 */
#include "launcher/src/voicechat/voice_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/properties/properties.h"

namespace voicechat {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// The closing colon belongs to the prefix: it keeps a longer option name from matching, and what
// follows it is the key name itself.
constexpr std::string_view kPttPrefix = "key_key.push_to_talk:";
// Counts the leading "key." too, which leaves 59 bytes for the rest.
constexpr std::size_t kMaxPttKeyBytes = 63;

base::PathBelow options_path(const paths::GameDir& game_dir) {
  return game_dir.below("options.txt");
}

// A decimal number as the mod writes it; none for anything else.
std::optional<double> parse_number(std::string_view text) {
  // from_chars takes a minus sign but no plus, so "+1.5" has to lose its sign first.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "1.5x" stops at the x and gives none.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Limited to [low, high], in plain notation with `decimals` decimals.
std::string limited_text(double value, double low, double high, int decimals) {
  // Limited before it is rounded: 2.5 within [0, 2] at two decimals gives "2.00", and 1.234 gives
  // "1.23".
  value = std::clamp(value, low, high);
  char buf[64];
  // to_chars does not depend on the process locale (GTK sets one).
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// A game key name that fits one options.txt line.
bool is_ptt_key(std::string_view key) {
  if (!key.starts_with("key.") || key.size() > kMaxPttKeyBytes) return false;
  // Taken as unsigned char because a byte of 0x80 or above would be negative in a signed char and
  // count as a control character.
  return std::ranges::none_of(key, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Each CR and each LF becomes its own space, so a CRLF leaves two. A raw line break would end the
// property's line early.
std::string one_line(std::string_view device) {
  return properties::single_line(device, '\r', '\n');
}

}  // namespace

base::PathBelow voice_config_path(const paths::GameDir& game_dir) {
  return game_dir.below("config/voicechat/voicechat-client.properties");
}

// The order of the fields is part of the page's interface: the array form is read by position and
// the object is written in this order. A field put in the middle shifts the meaning of the values
// after it.
const json::Table<VoiceSettings>& VoiceSettings::table() {
  static const json::Table<VoiceSettings> table{
      .name = "VoiceSettings",
      .fields = {json::field("pushToTalk", &VoiceSettings::push_to_talk),
                 json::field("pttKey", &VoiceSettings::ptt_key),
                 json::field("volume", &VoiceSettings::volume),
                 json::field("micAmplification", &VoiceSettings::mic_amplification),
                 json::field("activationThreshold", &VoiceSettings::activation_threshold),
                 json::field("muted", &VoiceSettings::muted),
                 json::field("microphone", &VoiceSettings::microphone),
                 json::field("speaker", &VoiceSettings::speaker)},
  };
  return table;
}

base::Result<VoiceSettings> voice_settings_argument(const json::Value& value) {
  return json::json_result_text(json::decode_value(value, VoiceSettings::table()));
}

json::Value voice_settings_json(const VoiceSettings& settings) {
  return json::encode(settings, VoiceSettings::table());
}

VoiceSettings load_voice_settings(const paths::GameDir& game_dir) {
  VoiceSettings s;
  const auto props = properties::read_properties(voice_config_path(game_dir));
  // A null pointer means the key is missing, which differs from a key with an empty value. The
  // pointer refers into `props` and is good only while that lives.
  auto value = [&](const char* key) -> const std::string* {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
  };
  // A missing key and a text that is no number both give the fallback: a volume of "loud" stays
  // 1.0.
  auto number = [&](const char* key, double fallback) {
    const std::string* v = value(key);
    return v ? parse_number(*v).value_or(fallback) : fallback;
  };
  // Just the exact text "VOICE" turns push-to-talk off; another spelling, such as "voice", leaves
  // it on.
  if (const std::string* type = value("microphone_activation_type"))
    s.push_to_talk = *type != "VOICE";
  s.volume = number("voice_chat_volume", s.volume);
  s.mic_amplification = number("microphone_amplification", s.mic_amplification);
  s.activation_threshold = number("voice_activation_threshold", s.activation_threshold);
  if (const std::string* muted = value("muted")) s.muted = *muted == "true";
  if (const std::string* mic = value("microphone")) s.microphone = *mic;
  if (const std::string* speaker = value("speaker")) s.speaker = *speaker;

  // A failed read counts as an empty file here, which keeps the default key. Saving must not do
  // the same, or it would overwrite the player's options.
  auto options = base::read_file(options_path(game_dir), base::kEditableFileLimit);
  for (const auto& line : base::split_lines(options ? *options : std::string())) {
    if (line.starts_with(kPttPrefix)) {
      s.ptt_key = line.substr(kPttPrefix.size());
      // The first line wins, as in save_voice_settings, which replaces that same line.
      break;
    }
  }
  return s;
}

base::Result<void> save_voice_settings(const paths::GameDir& game_dir, const VoiceSettings& s) {
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"microphone_activation_type", s.push_to_talk ? "PTT" : "VOICE"},
      {"voice_chat_volume", limited_text(s.volume, 0, 2, 2)},
      {"microphone_amplification", limited_text(s.mic_amplification, 0, 2, 2)},
      {"voice_activation_threshold", limited_text(s.activation_threshold, -127, 0, 1)},
      {"muted", s.muted ? "true" : "false"},
      {"microphone", one_line(s.microphone)},
      {"speaker", one_line(s.speaker)},
  };
  // A failure here returns before options.txt is touched.
  if (auto written = properties::upsert_properties(voice_config_path(game_dir), pairs); !written) {
    return written;
  }
  if (!is_ptt_key(s.ptt_key)) return {};

  // The player's options are edited line by line and never replaced by less:
  // a file that is there but cannot be read stays as it is.
  const base::PathBelow options = options_path(game_dir);
  // A missing file gives empty text and goes on; another read failure returns here, before the
  // write below could replace the file.
  TM_ASSIGN_OR_RETURN(auto text, base::read_file_or_empty(options));
  std::vector<std::string> lines = base::split_lines(text);
  const std::string ptt_line = std::string(kPttPrefix) + s.ptt_key;
  // Later push-to-talk lines stay as they are, since loading stops at the first.
  auto first = std::ranges::find_if(
      lines, [](const std::string& line) { return line.starts_with(kPttPrefix); });
  if (first != lines.end()) {
    *first = ptt_line;
  } else {
    lines.push_back(ptt_line);
  }
  return base::write_file_atomic(options, base::join_lines(lines), base::FileAccess::player_file,
                                 base::MakeFolders::yes);
}

}  // namespace voicechat
