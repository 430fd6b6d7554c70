#include "launcher/src/config/config.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "deployment.h"
#include "launcher/src/config/migration.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace config {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

std::string site(std::string_view path) {
  return std::string(deployment::kSiteBase) + std::string(path);
}

std::string game_host() { return deployment::kGameServerHost; }

json::Table<ServerEntry> server_entry_table() {
  return json::Table<ServerEntry>{
      .name = "ServerEntry",
      .fields = {json::required_field("name", &ServerEntry::name),
                 json::required_field("address", &ServerEntry::address),
                 json::field("whitelist", &ServerEntry::whitelist)},
  };
}

const json::Table<LauncherConfig>& config_table() {
  using C = LauncherConfig;
  static const json::Table<C> table{
      .name = "LauncherConfig",
      .fields =
          {
              json::field("authMode", &C::authMode),
              json::field("linkApiUrl", &C::linkApiUrl),
              json::field("azureClientId", &C::azureClientId),
              json::field("manifestUrl", &C::manifestUrl),
              json::field("serverAddress", &C::serverAddress),
              json::field("serverPort", &C::serverPort),
              json::field("servers", &C::servers, json::list(json::record(server_entry_table()))),
              json::field("newsUrl", &C::newsUrl),
              json::field("cosmeticsApiUrl", &C::cosmeticsApiUrl),
              json::field("friendsUrl", &C::friendsUrl),
              json::field("minecraftVersion", &C::minecraftVersion),
              json::field("modPolicy", &C::modPolicy, mod_policy_codec()),
              json::field("updateUrl", &C::updateUrl),
              json::field("supportUrl", &C::supportUrl),
              json::field("faqUrl", &C::faqUrl),
              json::field("privacyUrl", &C::privacyUrl),
              json::field("termsUrl", &C::termsUrl),
              json::field("logUploadUrl", &C::logUploadUrl),
              json::field("discordClientId", &C::discordClientId),
              json::field("allowOfficialLauncher", &C::allowOfficialLauncher),
          },
      .defaults = default_launcher_config,
  };
  return table;
}

// A TAVENMOOR_* value counts when set, valid UTF-8 and not blank; it is used
// untrimmed.
std::optional<std::string> override_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string_view s(v);
  if (!base::is_valid_utf8(s) || base::trim(s).empty()) return std::nullopt;
  return std::string(s);
}

void apply_override(const char* name, std::string& field) {
  if (auto v = override_value(name)) field = std::move(*v);
}

// Decimal digits with an optional leading "+", 0..65535.
std::optional<uint16_t> parse_port(std::string_view s) {
  auto port = base::parse_unsigned_decimal(s, 65535);
  if (!port) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

struct Split {
  std::string_view host;
  std::optional<uint16_t> port;
};

// The text before the last ":" and the port after it, when that is a port.
Split split_at_last_colon(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {text, std::nullopt};
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return {text, std::nullopt};
  return {text.substr(0, colon), port};
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);  // follows links; file or folder
}

void resolve_manifest(LauncherConfig& cfg, const fs::path& base_dir, const fs::path& exe_dir) {
  const std::string fallback = default_manifest_url();
  const std::string m(base::trim(cfg.manifestUrl));
  if (m.empty()) {
    cfg.manifestUrl = fallback;
    return;
  }
  if (m.starts_with("http://") || m.starts_with("https://")) return;

  std::string_view p(m);
  if (p.starts_with("file://")) p.remove_prefix(7);
  const fs::path local{std::string(p)};
  std::optional<fs::path> found;
  if (local.is_absolute()) {
    if (path_exists(local)) found = local;
  } else if (path_exists(base_dir / local)) {
    found = base_dir / local;
  } else if (path_exists(exe_dir / local)) {
    found = exe_dir / local;
  }
  if (found) {
    cfg.manifestUrl = base::utf8_lossy(found->string());
    return;
  }
  logs::log_line("manifest " + m + " niet gevonden; terug naar " + fallback);
  cfg.manifestUrl = fallback;
}

// Whether the text is an object whose "authMode" is a non-blank text.
bool auth_mode_given(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return false;
  auto it = v->find("authMode");
  return it != v->end() && it->is_string() &&
         !base::trim(it->get_ref<const std::string&>()).empty();
}

void replace_dev_address(json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return;
  const std::string& s = it->get_ref<const std::string&>();
  for (std::string_view old : {"http://127.0.0.1:8780", "http://localhost:8780"}) {
    if (s.starts_with(old)) {
      *it = std::string(deployment::kSiteBase) + s.substr(old.size());
      return;
    }
  }
}

bool string_member_is(const json::Value& object, const char* key, std::string_view text) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

void fix_server_entry(json::Value& entry) {
  if (auto it = entry.find("address"); it != entry.end() && it->is_string()) {
    const std::string_view a = base::trim(it->get_ref<const std::string&>());
    if (a == "localhost:25565")
      *it = game_host() + ":25565";
    else if (a == "localhost:25566" || a == "localhost:25567")
      *it = game_host() + ":25566";
  }
  if (auto it = entry.find("name"); it != entry.end() && it->is_string()) {
    std::string name = it->get<std::string>();
    if (name.starts_with("TavenMoor")) name = "ZELK" + name.substr(9);
    if (name == "ZELK Testserver" || name == "ZELK Dev")
      name = "ZELK RP Dev";
    else if (name == "ZELK")
      name = "ZELK RP";
    *it = name;
  }
}

}  // namespace

std::vector<ServerEntry> default_servers() {
  return {
      {"ZELK RP", game_host() + ":25565", false},
      {"ZELK RP Dev", game_host() + ":25566", true},
  };
}

std::string default_manifest_url() { return site("/launcher/client/tavenmoor-manifest.json"); }

LauncherConfig default_launcher_config() {
  return LauncherConfig{
      .authMode = "official-launcher",
      .linkApiUrl = site(""),
      .azureClientId = deployment::kAzureClientId,
      .manifestUrl = default_manifest_url(),
      .serverAddress = game_host(),
      .serverPort = 25565,
      .servers = default_servers(),
      .newsUrl = "",
      .cosmeticsApiUrl = "",
      .friendsUrl = "",
      .minecraftVersion = "26.2",
      .modPolicy = default_mod_policy(),
      .updateUrl = site("/launcher/update/latest.json"),
      .supportUrl = deployment::kDiscordInvite,
      .faqUrl = site(""),
      .privacyUrl = site("/privacy"),
      .termsUrl = site("/voorwaarden"),
      .logUploadUrl = "",
      .discordClientId = "VUL_IN_DISCORD_CLIENT_ID",
      .allowOfficialLauncher = false,
  };
}

base::Result<LauncherConfig> read_launcher_config(std::string_view text) {
  return json::json_result_text(json::decode(text, config_table()));
}

void migrate_launcher_config_values(nlohmann::ordered_json& object) {
  for (const char* key : {"linkApiUrl", "manifestUrl", "updateUrl"})
    replace_dev_address(object, key);

  if (auto it = object.find("serverAddress");
      it != object.end() && it->is_string() &&
      base::trim(it->get_ref<const std::string&>()) == "localhost")
    *it = game_host();

  auto servers = object.find("servers");
  if (servers == object.end() || !servers->is_array()) return;
  json::Value kept = json::Value::array();
  for (auto& entry : *servers) {
    if (entry.is_object() && string_member_is(entry, "name", "TavenMoor Bouwserver")) continue;
    kept.push_back(std::move(entry));
  }
  for (auto& entry : kept)
    if (entry.is_object()) fix_server_entry(entry);
  *servers = std::move(kept);
}

LoadedConfig load_launcher_config() {
  return load_launcher_config_from(platform::executable_dir());
}

LoadedConfig load_launcher_config_from(const fs::path& exe_dir) {
  LoadedConfig loaded{default_launcher_config(), exe_dir};
  bool auth_explicit = false;

  const fs::path data_dir = paths::app_data_dir();
  const std::pair<fs::path, fs::path> candidates[] = {
      {exe_dir / "launcher.json", exe_dir},
      {data_dir / "launcher.json", data_dir},
      {fs::path("launcher.json"), fs::path()},
      {fs::path("../launcher.json"), fs::path("..")},
  };
  for (const auto& [file, folder] : candidates) {
    auto text = base::read_file(file);
    if (!text || !base::is_valid_utf8(*text)) continue;
    if (auto migrated = migrate_config_text(*text, migrate_launcher_config_values)) {
      (void)base::write_file_atomic(file, *migrated);  // the next load migrates again
      *text = std::move(*migrated);
    }
    auto cfg = read_launcher_config(*text);
    if (!cfg) continue;
    loaded.values = std::move(*cfg);
    loaded.baseDir = folder;
    auth_explicit = auth_mode_given(*text);
    break;
  }

  LauncherConfig& c = loaded.values;
  if (auto v = override_value("TAVENMOOR_AUTH_MODE")) {
    c.authMode = std::move(*v);
    auth_explicit = true;
  }
  apply_override("TAVENMOOR_LINK_API", c.linkApiUrl);
  apply_override("TAVENMOOR_AZURE_CLIENT_ID", c.azureClientId);

  c.authMode =
      auth_explicit && base::trim(c.authMode) == "own-azure" ? "own-azure" : "official-launcher";
  const bool have_link_api = !base::trim(c.linkApiUrl).empty();
  if (base::trim(c.logUploadUrl).empty() && have_link_api)
    c.logUploadUrl = strip_trailing_slashes(c.linkApiUrl) + "/api/launcher/logs";
  if (c.servers.empty()) c.servers = default_servers();

  apply_override("TAVENMOOR_MANIFEST_URL", c.manifestUrl);
  resolve_manifest(c, loaded.baseDir, exe_dir);

  apply_override("TAVENMOOR_NEWS_URL", c.newsUrl);
  apply_override("TAVENMOOR_COSMETICS_API", c.cosmeticsApiUrl);
  if (base::trim(c.cosmeticsApiUrl).empty() && have_link_api)
    c.cosmeticsApiUrl =
        strip_trailing_slashes(c.linkApiUrl) + "/api/launcher/cosmetics/player/{uuid}";
  apply_override("TAVENMOOR_UPDATE_URL", c.updateUrl);

  if (auto v = override_value("TAVENMOOR_SERVER")) {
    Split s = split_at_last_colon(*v);
    if (s.port) {
      c.serverAddress = std::string(s.host);
      c.serverPort = *s.port;
    } else {
      c.serverAddress = std::move(*v);
    }
  }
  return loaded;
}

HostPort selected_server(const LauncherConfig& config, std::string_view chosen) {
  if (config.servers.empty()) return {config.serverAddress, config.serverPort};
  const ServerEntry* entry = &config.servers.front();
  for (const auto& s : config.servers) {
    if (base::equals_ignore_ascii_case(s.address, chosen)) {
      entry = &s;
      break;
    }
  }
  return split_host_port(entry->address);
}

HostPort split_host_port(std::string_view address) {
  const std::string_view t = base::trim(address);
  Split s = split_at_last_colon(t);
  if (!s.port) return {std::string(t), 25565};
  return {std::string(s.host), *s.port};
}

}  // namespace config
