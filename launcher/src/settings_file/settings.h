#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/pass/root_pass.h"
#include "base/result/result.h"

// The user's settings and their file settings.json in the data folder.
namespace settings_file {

// The default server address: the deployment's game-server host + ":25565".
std::string default_server_address();

// The game's memory range in megabytes: what a save keeps ramMb within, and
// what a value from elsewhere is brought into before a start uses it.
inline constexpr std::uint32_t kMinRamMb = 1024;
inline constexpr std::uint32_t kMaxRamMb = 32768;

// Field names are the file's keys; the declaration order is the key order of
// the file and of its array form.
struct Settings {
  uint32_t ram_mb = 3072;
  std::string tier = "laag";
  std::string java_path;
  bool use_bundled_java = true;
  bool close_on_launch = false;
  std::string on_play = "tray";
  bool auto_update = true;
  uint32_t width = 1280;
  uint32_t height = 720;
  bool fullscreen = false;
  bool welcomed = false;
  bool discord_rpc = true;
  std::string server = default_server_address();
  std::string emote_camera = "back";
  std::string free_look = "emote";
  uint32_t max_cache_mb = 1024;
  float emote_speed = 1.0f;
  std::string game_dir;
  std::string client_dir;
  bool play_via_official = false;
  std::optional<bool> perf_mode;  // null until the user chooses
  bool background_download = true;
  bool preload_vehicles = true;
  uint64_t updated_at = 0;
  bool sidebar_collapsed = false;

  bool operator==(const Settings&) const = default;
  // The file's keys in its order: also the page's record of the settings.
  static const base::json::Table<Settings>& table();
};

Settings default_settings();

// Decodes one whole settings text (object or array form). Strict: a wrong
// type, a repeated key, too many array elements or trailing text is an error.
base::Result<Settings> read_settings(std::string_view text);

// The same rules for a value parsed already (the page's argument). The error
// is the reader's message alone: a position would count in a re-written
// copy, not in the text the caller sent.
base::Result<Settings> read_settings_value(const nlohmann::ordered_json& value);

// The settings from settings.json, or the defaults when it is missing or
// unreadable. Runs the one-time migration (and writes it back) when needed.
// For the composition roots (base/pass/root_pass.h); a body takes the
// settings of its call.
Settings load_settings(base::RootPass);
template <base::InTestCode Test = base::TestRootPass>
Settings load_settings() {
  return load_settings(Test::make());
}

// The exact bytes save_settings_file writes: the 25 keys in declared order,
// two-space pretty form, no final line feed.
std::string write_settings(const Settings& s);

// Writes settings.json (atomically). The operating system's text on failure.
base::Result<void> save_settings_file(const Settings& s);

// Reads settings.json, changes it and writes it back with no other load or
// save in between, so what the rest of the launcher saved meanwhile is kept:
// for a step that saves one field long after its call read the settings.
// The settings as written; the operating system's text on failure.
base::Result<Settings> update_settings_file(const std::function<void(Settings&)>& change);

// The settings.json fix-up: a "localhost:25565" server becomes the default.
void migrate_settings_values(nlohmann::ordered_json& object);

}  // namespace settings_file
