/*
 * Keeps the user's settings in settings.json: one field table drives both reading and writing. A
 * load reads the text, migrates it when needed, writes the migrated form back and decodes it,
 * falling back to the defaults when that fails. Loads, saves and read-change-write updates share
 * one mutex, which guards the file within this process; encoding and decoding alone need no lock.
 */
#include "launcher/src/settings_file/settings.h"

#include <cmath>
#include <mutex>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "deployment.h"
#include "launcher/src/config/migration.h"
#include "launcher/src/paths/paths.h"

namespace settings_file {

namespace json = base::json;

namespace {

// emoteSpeed takes any JSON number; one beyond the 32-bit range reads as the
// default so that the writer never meets a non-finite value.
json::Codec<float> emote_speed_codec() {
  // Starts from the standard float codec and replaces only its read function, so writing stays as
  // it was.
  json::Codec<float> c = json::codec<float>();
  c.read = [](json::Reader& r, float& out) {
    double d = 0;
    if (!r.read_f64(d)) return false;
    // The range is tested on the double, before the cast, since converting a value too large for a
    // float is undefined in C++. 1e39 is not below 2^128 (about 3.4e38) and gives 1.0.
    out = std::fabs(d) < 0x1p128 ? static_cast<float>(d) : 1.0f;
    // A double just below 2^128 passes the first test but can still round up to infinity as a
    // float.
    if (!std::isfinite(out)) out = 1.0f;
    return true;
  };
  return c;
}

// Loads (with their migration write-back) and saves of settings.json take
// turns, so no load can see a save half done or write an older file over it.
std::mutex& file_mutex() {
  // A local static is created at its first use, so the lock also works for callers that run during
  // static initialisation.
  static std::mutex m;
  return m;
}

std::filesystem::path settings_path() { return paths::app_data_dir() / "settings.json"; }

}  // namespace

// The array form goes by position: a field inserted before the end shifts all later ones, and
// [4096,"hoog"] fits only while ramMb and tier come first.
const json::Table<Settings>& Settings::table() {
  static const json::Table<Settings> table{
      .name = "Settings",
      .fields =
          {
              json::field("ramMb", &Settings::ram_mb),
              json::field("tier", &Settings::tier),
              json::field("javaPath", &Settings::java_path),
              json::field("useBundledJava", &Settings::use_bundled_java),
              json::field("closeOnLaunch", &Settings::close_on_launch),
              json::field("onPlay", &Settings::on_play),
              json::field("autoUpdate", &Settings::auto_update),
              json::field("width", &Settings::width),
              json::field("height", &Settings::height),
              json::field("fullscreen", &Settings::fullscreen),
              json::field("welcomed", &Settings::welcomed),
              json::field("discordRpc", &Settings::discord_rpc),
              json::field("server", &Settings::server),
              json::field("emoteCamera", &Settings::emote_camera),
              json::field("freeLook", &Settings::free_look),
              json::field("maxCacheMb", &Settings::max_cache_mb),
              json::field("emoteSpeed", &Settings::emote_speed, emote_speed_codec()),
              json::field("gameDir", &Settings::game_dir),
              json::field("clientDir", &Settings::client_dir),
              json::field("playViaOfficial", &Settings::play_via_official),
              json::field("perfMode", &Settings::perf_mode),
              json::field("backgroundDownload", &Settings::background_download),
              json::field("preloadVehicles", &Settings::preload_vehicles),
              json::field("updatedAt", &Settings::updated_at),
              json::field("sidebarCollapsed", &Settings::sidebar_collapsed),
          },
      .defaults = default_settings,
  };
  return table;
}

std::string default_server_address() { return std::string(deployment::kGameServerHost) + ":25565"; }

Settings default_settings() { return Settings{}; }

base::Result<Settings> read_settings(std::string_view text) {
  return json::json_result_text(json::decode(text, Settings::table()));
}

base::Result<Settings> read_settings_value(const json::Value& value) {
  return json::json_result_text(json::decode_value(value, Settings::table()));
}

std::string write_settings(const Settings& s) {
  return json::write(json::encode(s, Settings::table()), json::Layout::pretty);
}

namespace {

// load_settings with the file's lock held.
Settings load_locked() {
  const auto path = settings_path();
  auto text = base::read_file(path, base::kRecordFileLimit);
  // A missing file, one over the size limit and one that is not UTF-8 all end here, and none is
  // overwritten by a load.
  if (!text || !base::is_valid_utf8(*text)) return default_settings();
  if (auto migrated = config::migrate_config_text(*text, migrate_settings_values)) {
    (void)base::write_file_atomic(path, *migrated);  // a failed write-back is retried next load
    *text = std::move(*migrated);
  }
  // One wrong value costs the whole record: with "ramMb":"4096" the other keys fall back to their
  // defaults too.
  return read_settings(*text).value_or(default_settings());
}

}  // namespace

Settings load_settings(base::RootPass) {
  std::lock_guard lock(file_mutex());
  return load_locked();
}

base::Result<Settings> update_settings_file(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(file_mutex());
  Settings s = load_locked();
  // Runs with the lock held, so the change must not call load_settings or save_settings_file:
  // std::mutex cannot be locked twice by one thread.
  change(s);
  TM_RETURN_IF_ERROR(base::write_file_atomic(settings_path(), write_settings(s)));
  return s;
}

base::Result<void> save_settings_file(const Settings& s) {
  // Encoded before the lock is taken, so others wait only for the write.
  const std::string bytes = write_settings(s);
  std::lock_guard lock(file_mutex());
  return base::write_file_atomic(settings_path(), bytes);
}

void migrate_settings_values(nlohmann::ordered_json& object) {
  // Spaces around the address are ignored in the comparison. A missing key or a value that is not
  // a string is left for the decoder to handle.
  auto it = object.find("server");
  if (it != object.end() && it->is_string() &&
      base::trim(it->get_ref<const std::string&>()) == "localhost:25565")
    *it = default_server_address();
}

}  // namespace settings_file
