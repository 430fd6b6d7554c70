#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/config/mod_policy.h"

// The deployment configuration launcher.json: built-in defaults, the file
// (beside the executable, in the data folder, in the working folder or its
// parent), its one-time migration, TAVENMOOR_* overrides and derived values.
namespace config {

struct ServerEntry {
  std::string name;
  std::string address;  // host, optionally ":" port (split_host_port)
  bool whitelist = false;
  bool operator==(const ServerEntry&) const = default;
};

// Field names are the file's keys; declaration order is the array form's order.
struct LauncherConfig {
  std::string auth_mode;  // after loading exactly "own-azure" or "official-launcher"
  std::string link_api_url;
  std::string azure_client_id;
  std::string manifest_url;  // http(s) address or, after loading, a local path
  std::string server_address;
  uint16_t server_port = 25565;
  std::vector<ServerEntry> servers;
  std::string news_url;
  std::string cosmetics_api_url;  // holds "{uuid}" for the player's id
  std::string friends_url;
  std::string minecraft_version;
  ModPolicy mod_policy;
  std::string update_url;
  std::string support_url;
  std::string faq_url;
  std::string privacy_url;
  std::string terms_url;
  std::string log_upload_url;  // empty: log upload is off
  std::string discord_client_id;
  bool allow_official_launcher = false;
  bool operator==(const LauncherConfig&) const = default;
};

struct LoadedConfig {
  LauncherConfig values;
  // Folder of the launcher.json used, as joined ("" for the working folder,
  // ".." for its parent); the executable folder when none was used.
  std::filesystem::path base_dir;
};

std::vector<ServerEntry> default_servers();
LauncherConfig default_launcher_config();

// The site base + "/launcher/client/tavenmoor-manifest.json".
std::string default_manifest_url();

// Decodes one whole launcher.json text (object or array form). Any fault
// rejects the whole text.
base::Result<LauncherConfig> read_launcher_config(std::string_view text);

// The launcher.json fix-up run by the one-time migration.
void migrate_launcher_config_values(nlohmann::ordered_json& object);

// Loads the configuration; never fails. Its only trace is the log line of an
// unfound local manifest.
LoadedConfig load_launcher_config();
// The same with a given executable folder (the first candidate's folder and
// the fallback for relative manifest paths).
LoadedConfig load_launcher_config_from(const std::filesystem::path& exe_dir);

struct HostPort {
  std::string host;
  uint16_t port = 25565;
  bool operator==(const HostPort&) const = default;
};

// The server to join: the entry whose address matches `chosen` (the `server`
// setting; ASCII case ignored), else the first entry; serverAddress/serverPort
// when the list is empty.
HostPort selected_server(const LauncherConfig& config, std::string_view chosen);

// Splits the trimmed text at its last ":" when a valid port (digits, optional
// leading "+", 0..65535) follows; otherwise the whole trimmed text and 25565.
HostPort split_host_port(std::string_view address);

}  // namespace config
