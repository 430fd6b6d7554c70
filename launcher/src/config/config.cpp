/*
 * Builds the launcher's settings from built-in defaults, the first usable launcher.json,
 * environment variables and values derived from other settings. A file's text is migrated before
 * it is decoded, and the overrides follow in a fixed order, because the log and cosmetics
 * addresses derive from a link address that must be final by then. The folder of the accepted file
 * is kept, since relative manifest paths start there. A bad file or value leads to the next
 * candidate or a default instead of an error. The last functions pick a game server and split its
 * address.
 */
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

// The parts are joined as they stand, so path brings its own leading slash; an empty path gives
// the bare base.
std::string site(std::string_view path) {
  return std::string(deployment::kSiteBase) + std::string(path);
}

std::string game_host() { return deployment::kGameServerHost; }

// An entry may leave out whitelist, but not its name or address.
json::Table<ServerEntry> server_entry_table() {
  return json::Table<ServerEntry>{
      .name = "ServerEntry",
      .fields = {json::required_field("name", &ServerEntry::name),
                 json::required_field("address", &ServerEntry::address),
                 json::field("whitelist", &ServerEntry::whitelist)},
  };
}

// The quoted names are the keys of launcher.json. The migration below looks up some of the same
// keys before decoding, so a renamed key has to change in both places.
const json::Table<LauncherConfig>& config_table() {
  using C = LauncherConfig;
  static const json::Table<C> table{
      .name = "LauncherConfig",
      .fields =
          {
              json::field("authMode", &C::auth_mode),
              json::field("linkApiUrl", &C::link_api_url),
              json::field("azureClientId", &C::azure_client_id),
              json::field("manifestUrl", &C::manifest_url),
              json::field("serverAddress", &C::server_address),
              json::field("serverPort", &C::server_port),
              json::field("servers", &C::servers, json::list(json::record(server_entry_table()))),
              json::field("newsUrl", &C::news_url),
              json::field("cosmeticsApiUrl", &C::cosmetics_api_url),
              json::field("friendsUrl", &C::friends_url),
              json::field("minecraftVersion", &C::minecraft_version),
              json::field("modPolicy", &C::mod_policy, mod_policy_codec()),
              json::field("updateUrl", &C::update_url),
              json::field("supportUrl", &C::support_url),
              json::field("faqUrl", &C::faq_url),
              json::field("privacyUrl", &C::privacy_url),
              json::field("termsUrl", &C::terms_url),
              json::field("logUploadUrl", &C::log_upload_url),
              json::field("discordClientId", &C::discord_client_id),
              json::field("allowOfficialLauncher", &C::allow_official_launcher),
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
  // Built after the null check, as a string_view must not be made from a null pointer. The return
  // copies the text out of the environment.
  std::string_view s(v);
  if (!base::is_valid_utf8(s) || base::trim(s).empty()) return std::nullopt;
  return std::string(s);
}

// An unset or blank variable leaves the field as it was, so an override can replace a setting but
// not clear it.
void apply_override(const char* name, std::string& field) {
  if (auto v = override_value(name)) field = std::move(*v);
}

// Decimal digits with an optional leading "+", 0..65535.
std::optional<uint16_t> parse_port(std::string_view s) {
  auto port = base::parse_unsigned_decimal(s, 65535);
  if (!port) return std::nullopt;
  // The limit of 65535 passed above is the largest uint16_t, so the cast loses nothing.
  return static_cast<uint16_t>(*port);
}

// host is a view into the caller's text: that string must stay alive and unchanged while it is
// used.
struct Split {
  std::string_view host;
  std::optional<uint16_t> port;
};

// The text before the last ":" and the port after it, when that is a port.
Split split_at_last_colon(std::string_view text) {
  // "host:25570" gives "host" and 25570; "host:abc" and "host" come back whole, without a port.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {text, std::nullopt};
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return {text, std::nullopt};
  return {text.substr(0, colon), port};
}

// Callers append a path that starts with a slash, so "base//" has to become "base" first.
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool path_exists(const fs::path& p) {
  // With an error_code, exists does not throw: a path that cannot be examined counts as absent.
  std::error_code ec;
  return fs::exists(p, ec);  // follows links; file or folder
}

// Leaves either a web address or the path of a file that was found. A blank setting or a missing
// file gives the default address, the latter with a log line.
void resolve_manifest(LauncherConfig& cfg, const fs::path& base_dir, const fs::path& exe_dir) {
  const std::string fallback = default_manifest_url();
  const std::string m(base::trim(cfg.manifest_url));
  if (m.empty()) {
    cfg.manifest_url = fallback;
    return;
  }
  if (m.starts_with("http://") || m.starts_with("https://")) return;

  std::string_view p(m);
  if (p.starts_with("file://")) p.remove_prefix(7);
  const fs::path local{std::string(p)};
  std::optional<fs::path> found;
  if (local.is_absolute()) {
    // A missing absolute path is not looked for elsewhere. A relative one is tried in the
    // configuration's folder first and then beside the executable.
    if (path_exists(local)) found = local;
  } else if (path_exists(base_dir / local)) {
    found = base_dir / local;
  } else if (path_exists(exe_dir / local)) {
    found = exe_dir / local;
  }
  if (found) {
    cfg.manifest_url = base::utf8_lossy(found->string());
    return;
  }
  logs::log_line("manifest " + m + " niet gevonden; terug naar " + fallback);
  cfg.manifest_url = fallback;
}

// Whether the text is an object whose "authMode" is a non-blank text.
bool auth_mode_given(std::string_view text) {
  // The text is parsed a second time because the decoded record cannot tell a written auth mode
  // from the default one.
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

void fix_server_entry(json::Value& entry) {
  if (auto it = entry.find("address"); it != entry.end() && it->is_string()) {
    const std::string_view a = base::trim(it->get_ref<const std::string&>());
    // Ports 25566 and 25567 both end up at 25566 on the game host; a local address with another
    // port stays as it is.
    if (a == "localhost:25565")
      *it = game_host() + ":25565";
    else if (a == "localhost:25566" || a == "localhost:25567")
      *it = game_host() + ":25566";
  }
  if (auto it = entry.find("name"); it != entry.end() && it->is_string()) {
    std::string name = it->get<std::string>();
    // The prefix is 9 characters long, so substr(9) keeps what follows it. This comes before the
    // exact comparisons because its result can match them: the prefix followed by " Dev" passes
    // through both steps.
    if (name.starts_with("TavenMoor")) name = "ZELK" + name.substr(9);
    if (name == "ZELK Testserver" || name == "ZELK Dev")
      name = "ZELK RP Dev";
    else if (name == "ZELK")
      name = "ZELK RP";
    *it = name;
  }
}

}  // namespace

// The order counts: selected_server takes the first entry when the player's choice matches none.
std::vector<ServerEntry> default_servers() {
  return {
      {"ZELK RP", game_host() + ":25565", false},
      {"ZELK RP Dev", game_host() + ":25566", true},
  };
}

std::string default_manifest_url() { return site("/launcher/client/tavenmoor-manifest.json"); }

// Some values are empty to be settled later: loading derives the log and cosmetics addresses from
// link_api_url, and an empty news_url makes news() turn to the website's feed.
LauncherConfig default_launcher_config() {
  return LauncherConfig{
      .auth_mode = "official-launcher",
      .link_api_url = site(""),
      .azure_client_id = deployment::kAzureClientId,
      .manifest_url = default_manifest_url(),
      .server_address = game_host(),
      .server_port = 25565,
      .servers = default_servers(),
      .news_url = "",
      .cosmetics_api_url = "",
      .friends_url = "",
      .minecraft_version = "26.2",
      .mod_policy = default_mod_policy(),
      .update_url = site("/launcher/update/latest.json"),
      .support_url = deployment::kDiscordInvite,
      .faq_url = site(""),
      .privacy_url = site("/privacy"),
      .terms_url = site("/voorwaarden"),
      .log_upload_url = "",
      .discord_client_id = "VUL_IN_DISCORD_CLIENT_ID",
      .allow_official_launcher = false,
  };
}

// The decoder's text is kept under the kind invalid; the loader only asks whether reading failed
// and then tries its next file.
base::Result<LauncherConfig> read_launcher_config(std::string_view text) {
  auto config = json::decode(text, config_table());
  if (!config) return base::fail(base::ErrorKind::invalid, config.error().text());
  return std::move(*config);
}

// Works on the raw JSON and touches only known values, so other settings stay as written. Members
// of an unexpected type are left for the decoder to judge.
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
    // An entry without a name gives no text, compares unequal and is kept.
    if (json::text_member(entry, "name") == "TavenMoor Bouwserver") continue;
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
  // base_dir starts as the executable's folder and changes only when a file is accepted.
  LoadedConfig loaded{default_launcher_config(), exe_dir};
  bool auth_explicit = false;

  const fs::path data_dir = paths::app_data_dir();
  // The first usable file wins as a whole; files are not merged. The last two are relative to the
  // working directory, and with the empty folder a relative path stays as it is.
  const std::pair<fs::path, fs::path> candidates[] = {
      {exe_dir / "launcher.json", exe_dir},
      {data_dir / "launcher.json", data_dir},
      {fs::path("launcher.json"), fs::path()},
      {fs::path("../launcher.json"), fs::path("..")},
  };
  for (const auto& [file, folder] : candidates) {
    auto text = base::read_file(file, base::kRecordFileLimit);
    if (!text || !base::is_valid_utf8(*text)) continue;
    // The migrated text is used in this run even when it cannot be written back.
    if (auto migrated = migrate_config_text(*text, migrate_launcher_config_values)) {
      (void)base::write_file_atomic(file, *migrated);  // the next load migrates again
      *text = std::move(*migrated);
    }
    auto cfg = read_launcher_config(*text);
    if (!cfg) continue;
    loaded.values = std::move(*cfg);
    loaded.base_dir = folder;
    auth_explicit = auth_mode_given(*text);
    break;
  }

  LauncherConfig& c = loaded.values;
  // Setting the variable counts as an explicit choice, just like a written authMode.
  if (auto v = override_value("TAVENMOOR_AUTH_MODE")) {
    c.auth_mode = std::move(*v);
    auth_explicit = true;
  }
  apply_override("TAVENMOOR_LINK_API", c.link_api_url);
  apply_override("TAVENMOOR_AZURE_CLIENT_ID", c.azure_client_id);

  // "own-azure" needs an explicit choice and that exact text once trimmed; anything else, a
  // misspelling included, becomes "official-launcher", so later readers meet one of two values.
  c.auth_mode =
      auth_explicit && base::trim(c.auth_mode) == "own-azure" ? "own-azure" : "official-launcher";
  // Taken after the link address override, so that the derived addresses follow it.
  const bool have_link_api = !base::trim(c.link_api_url).empty();
  // Fills a blank only: a link address "base/" gives "base/api/launcher/logs", while a configured
  // upload address stays.
  if (base::trim(c.log_upload_url).empty() && have_link_api)
    c.log_upload_url = strip_trailing_slashes(c.link_api_url) + "/api/launcher/logs";
  if (c.servers.empty()) c.servers = default_servers();

  // Applied before the resolving, so a path from the environment is looked up just like one from
  // the file.
  apply_override("TAVENMOOR_MANIFEST_URL", c.manifest_url);
  resolve_manifest(c, loaded.base_dir, exe_dir);

  apply_override("TAVENMOOR_NEWS_URL", c.news_url);
  apply_override("TAVENMOOR_COSMETICS_API", c.cosmetics_api_url);
  // Checked after its own override, so the address is derived only when file and environment both
  // left it blank. "{uuid}" stays in the text as it stands.
  if (base::trim(c.cosmetics_api_url).empty() && have_link_api)
    c.cosmetics_api_url =
        strip_trailing_slashes(c.link_api_url) + "/api/launcher/cosmetics/player/{uuid}";
  apply_override("TAVENMOOR_UPDATE_URL", c.update_url);

  if (auto v = override_value("TAVENMOOR_SERVER")) {
    // s.host points into *v, so it is copied out here; the other branch moves *v away and does not
    // read s again. A value without a port keeps the configured server_port.
    Split s = split_at_last_colon(*v);
    if (s.port) {
      c.server_address = std::string(s.host);
      c.server_port = *s.port;
    } else {
      c.server_address = std::move(*v);
    }
  }
  return loaded;
}

// Without a server list the single address and port count. Otherwise the first entry whose address
// equals the choice, ignoring ASCII case, wins, and an unknown or empty choice gives the first
// entry.
HostPort selected_server(const LauncherConfig& config, std::string_view chosen) {
  if (config.servers.empty()) return {config.server_address, config.server_port};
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
  // 25565 is Minecraft's standard port: " host " gives "host" and 25565, "host:25566" gives "host"
  // and 25566.
  if (!s.port) return {std::string(t), 25565};
  return {std::string(s.host), *s.port};
}

}  // namespace config
