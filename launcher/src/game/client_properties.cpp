/*
 * Carries settings between the launcher and the game client through a properties file in the game
 * folder. Before a start, the server, service and token keys are written; the player's settings go
 * out in a separate update that also sets the fullscreen line of options.txt. On the way back, a
 * stamp stored next to the values decides whether the file or the launcher's record is newer, and
 * just the values that pass their checks are merged in. The emote speed is held to the same range
 * in both directions.
 */
#include "launcher/src/game/client_properties.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/launch/command_line.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/properties/properties.h"

namespace game {

namespace fs = std::filesystem;

namespace {

// Read in double precision: a number beyond the 32-bit range (1e39, 1e-50)
// is still a number, and the 0.5..2.0 limit brings it back into range.
std::optional<double> parse_number(std::string_view text) {
  // from_chars takes no leading plus, so one is removed here: "+1.5" reads as 1.5, while "++1" is
  // no number.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "1.5x" stops at the x and is refused. "nan" does parse, so the
  // caller has to test for it.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A NaN passes through clamp unchanged, as it compares false with both limits; emote_speed_text
// replaces it first.
float limited_speed(float v) { return std::clamp(v, 0.5f, 2.0f); }

bool one_of(std::string_view v, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// A file the properties writer refuses to rewrite is kept beside as ".bad".
base::Result<void> upsert_client_properties(
    const base::PathBelow& file, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The check, the read and the rename below all work from this one opened folder, so they mean
  // the same entry even if the folder's path is changed meanwhile.
  TM_ASSIGN_OR_RETURN(auto folder, base::open_parent(file, base::MakeFolders::yes));
  const std::string name = file.name();
  // A link there counts too (also a dangling one): it is moved aside, never
  // written through.
  if (base::entry_status(folder.get(), name)) {
    auto bytes = base::read_file_at(folder.get(), name, base::kEditableFileLimit);
    if (!bytes || !base::is_valid_utf8(*bytes)) {
      const std::string aside = name + ".bad";
      // The rename frees the name, so the update below starts a new file. An earlier ".bad" file
      // is replaced. If the rename fails, the function returns before anything is written.
      if (::renameat(folder.get(), name.c_str(), folder.get(), aside.c_str()) != 0)
        return std::unexpected(base::os_error(errno));
      logs::log_line("onleesbaar " + name + " bewaard als " + aside);
    }
  }
  // The launch token may be in it: never readable by others, not even for a moment.
  return properties::upsert_properties(file, pairs, base::FileAccess::owner_only);
}

}  // namespace

base::Result<void> write_client_properties(const paths::GameDir& game_dir,
                                           const config::LauncherConfig& config,
                                           const settings_file::Settings& s,
                                           const WebsiteIdentity& website) {
  const auto server = config::selected_server(config, s.server);
  std::string servers, whitelist;
  // Two servers A at x and B at y, with B whitelisted, give "A|x;B|y" and the whitelist "y". '|'
  // and ';' separate the parts, which is why single_line is given both for the name.
  for (const auto& entry : config.servers) {
    if (!servers.empty()) servers += ';';
    servers += properties::single_line(entry.name, '|', ';') + "|" + entry.address;
    if (entry.whitelist) {
      if (!whitelist.empty()) whitelist += ';';
      whitelist += entry.address;
    }
  }
  // With the website inactive both keys are still written, as empty values, so a token left in the
  // file by an earlier start does not stay there.
  const std::string api = website.active ? std::string(base::trim(config.link_api_url)) : "";
  const std::string token = website.active ? website.link_token.value_or("") : "";
  return upsert_client_properties(
      client_properties_path(game_dir),
      {{"server.address", launch::server_argument(server.host, server.port)},
       {"quality.tier", s.tier},
       {"cosmetics.api", config.cosmetics_api_url},
       {"servers", servers},
       {"servers.whitelist", whitelist},
       {"launcher.api", api},
       {"launcher.token", token}});
}

base::PathBelow client_properties_path(const paths::GameDir& game_dir) {
  return game_dir.below("config/tavenmoor-client.properties");
}

std::string emote_speed_text(float speed) {
  // Has to come before the limit, which would let a NaN through.
  if (std::isnan(speed)) speed = 1.0f;
  // Widening to double keeps the float's exact value, so the two decimals are rounded from that:
  // 1.255f lies just below 1.255 and gives "1.25".
  const double limited = limited_speed(speed);
  char buf[32];
  // to_chars does not depend on the process locale (GTK sets one).
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, limited, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : std::string("1.00");
}

std::string options_with_fullscreen(std::string_view text, bool fullscreen) {
  const std::string line = std::string("fullscreen:") + (fullscreen ? "true" : "false");
  std::vector<std::string> lines = base::split_lines(text);
  bool found = false;
  for (auto& current : lines) {
    // Matches at the very start of a line, so " fullscreen:true" with a leading space is left as
    // it is. The loop goes on after a match, so repeated lines cannot end up disagreeing.
    if (current.starts_with("fullscreen:")) {
      current = line;
      found = true;
    }
  }
  if (!found) lines.push_back(line);
  return base::join_lines(lines);
}

base::Result<void> apply_settings_to_game(const paths::GameDir& game_dir,
                                          const settings_file::Settings& s) {
  // The stamp is written in the same update as the values it belongs to; import_client_settings
  // compares it to tell which side is newer.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"game.memory-mb", std::to_string(s.ram_mb)},
      {"game.width", std::to_string(s.width)},
      {"game.height", std::to_string(s.height)},
      {"game.fullscreen", s.fullscreen ? "true" : "false"},
      {"quality.tier", s.tier},
      {"discord.enabled", s.discord_rpc ? "true" : "false"},
      {"emote.camera", s.emote_camera},
      {"camera.free-look", s.free_look},
      {"emote.speed", emote_speed_text(s.emote_speed)},
      {"settings.updated-at", std::to_string(s.updated_at)},
  };
  // Unlike write_client_properties, this does not move a file that cannot be rewritten aside: the
  // error goes to the caller.
  if (auto r = properties::upsert_properties(client_properties_path(game_dir), pairs); !r) {
    return base::fail(r);
  }

  const base::PathBelow options = game_dir.below("options.txt");
  // An options.txt we cannot read is never replaced by the single line.
  auto read = base::read_file_or_empty(options);
  // A missing options.txt reads as empty text and is no error; it is then created with just the
  // fullscreen line.
  if (!read) return base::fail(read.error().with_lead("options.txt: "));
  std::string text = std::move(*read);
  if (auto w = base::write_file_if_changed(options, options_with_fullscreen(text, s.fullscreen),
                                           base::FileAccess::player_file, base::MakeFolders::yes);
      !w) {
    return base::fail(w);
  }
  return {};
}

settings_file::Settings import_client_settings(const paths::GameDir& game_dir,
                                               settings_file::Settings s) {
  const std::map<std::string, std::string> props =
      properties::read_properties(client_properties_path(game_dir));
  if (props.empty()) return s;
  auto get = [&](const char* key) -> const std::string* {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
  };
  // A missing or unreadable stamp counts as 0, so such a file is merged only into a record whose
  // own stamp is 0. With a record at 15, "+20" is newer and "-20" counts as 0 and changes nothing.
  // Equal stamps merge.
  std::uint64_t stamp = 0;
  if (const std::string* v = get("settings.updated-at")) {
    stamp = base::parse_unsigned_decimal(*v).value_or(0);
  }
  if (stamp < s.updated_at) return s;
  s.updated_at = stamp;

  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  // Text that is no number or lies above the 32-bit maximum leaves the field alone instead of
  // wrapping. The result tells whether the field was set, so the memory limits below are applied
  // just to a value from the file.
  auto take_u32 = [&](const char* key, std::uint32_t& field) {
    const std::string* v = get(key);
    auto n = v ? base::parse_unsigned_decimal(*v, kU32) : std::nullopt;
    if (n) field = static_cast<std::uint32_t>(*n);
    return n.has_value();
  };
  auto take_bool = [&](const char* key, bool& field) {
    if (const std::string* v = get(key)) {
      // Compared exactly: "TRUE" or an empty value keeps the record's setting.
      if (*v == "true") field = true;
      if (*v == "false") field = false;
    }
  };
  auto take_choice = [&](const char* key, std::string& field,
                         std::initializer_list<std::string_view> allowed) {
    if (const std::string* v = get(key); v && one_of(*v, allowed)) field = *v;
  };
  // The game client may write any number here; 0 would start a JVM that
  // dies at once, and a value beyond the range one that cannot reserve it.
  if (take_u32("game.memory-mb", s.ram_mb)) {
    s.ram_mb = std::clamp(s.ram_mb, settings_file::kMinRamMb, settings_file::kMaxRamMb);
  }
  take_u32("game.width", s.width);
  take_u32("game.height", s.height);
  take_bool("game.fullscreen", s.fullscreen);
  take_bool("discord.enabled", s.discord_rpc);
  take_choice("quality.tier", s.tier, {"laag", "normaal", "hoog"});
  take_choice("emote.camera", s.emote_camera, {"off", "back", "front"});
  take_choice("camera.free-look", s.free_look, {"off", "always", "emote"});
  // The limit is applied while the value is still a double: 1e39 becomes 2.0 and then fits a
  // float, where casting first would leave the float range.
  if (const std::string* v = get("emote.speed")) {
    // A value that is not a number would make settings.json unreadable.
    if (auto f = parse_number(*v); f && !std::isnan(*f))
      s.emote_speed = static_cast<float>(std::clamp(*f, 0.5, 2.0));
  }
  return s;
}

}  // namespace game
