/*
 * Builds the argument list of the game process from one GameLaunch. build_game_arguments makes the
 * flags and system properties, fills a single placeholder table, and runs the "jvm" and "game"
 * lists of the version record and then the loader profile through rule filtering and substitution.
 * The pieces stay in separate groups of GameArguments, and in_order joins them when one flat list
 * is wanted. Missing or oddly typed JSON members are passed over, except that a main class has to
 * be found.
 */
#include "launcher/src/launch/command_line.h"

#include <algorithm>

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/identity/identity.h"
#include "launcher/src/versions/rules.h"
#include "platform/folders/folders.h"

namespace launch {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Paths become arguments as text; bytes that are not UTF-8 turn into U+FFFD.
std::string path_text(const fs::path& path) { return base::utf8_lossy(path.native()); }

// Gives null both for a missing key and for a value that is not an object, so callers can look
// into records that may be empty. The pointer refers into the given object and is valid only as
// long as that object is unchanged.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as missing, so a number in "mainClass" leads to the fallback and
// not to an exception.
const std::string* text_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// "arguments"."jvm" or "arguments"."game" of a record, filled in.
void append_record_args(const Value& record, std::string_view kind, const Placeholders& table,
                        std::vector<std::string>& out) {
  const Value* arguments = member(record, "arguments");
  if (!arguments) return;
  const Value* list = member(*arguments, kind);
  if (!list) return;
  std::vector<std::string> raw;
  // Rules are applied before placeholders are filled in, so the table is used only for arguments
  // that remain.
  collect_version_args(*list, raw);
  for (const std::string& arg : raw) out.push_back(substitute_placeholders(arg, table));
}

}  // namespace

std::vector<std::string> jvm_flags(std::uint32_t memory_mb) {
  const std::string m = std::to_string(memory_mb);
  // The smallest and largest heap are equal: 512 gives "-Xmx512M" and "-Xms512M". Java accepts
  // experimental options such as G1NewSizePercent only after UnlockExperimentalVMOptions, so that
  // flag has to stay ahead of them.
  std::vector<std::string> flags = {
      "-Xmx" + m + "M",
      "-Xms" + m + "M",
      "-XX:+UseG1GC",
      "-XX:+ParallelRefProcEnabled",
      "-XX:MaxGCPauseMillis=40",
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:+DisableExplicitGC",
      "-XX:+AlwaysPreTouch",
      "-XX:G1NewSizePercent=30",
      "-XX:G1MaxNewSizePercent=40",
      "-XX:G1HeapRegionSize=8M",
      "-XX:G1ReservePercent=20",
      "-XX:G1MixedGCCountTarget=4",
      "-XX:InitiatingHeapOccupancyPercent=15",
      "-XX:G1RSetUpdatingPauseTimePercent=5",
      "-XX:SurvivorRatio=32",
      "-XX:+PerfDisableSharedMem",
      "-XX:+UseStringDeduplication",
  };
  // Touching every page of a small heap up front only slows the start.
  if (memory_mb < 3000) std::erase(flags, std::string("-XX:+AlwaysPreTouch"));
  return flags;
}

void collect_version_args(const Value& value, std::vector<std::string>& out) {
  if (!value.is_array()) return;
  for (const Value& element : value) {
    if (element.is_string()) {
      out.push_back(element.get<std::string>());
    } else if (element.is_object()) {
      // An object without "rules" passes null here, and rules_allow decides what that means.
      if (!versions::rules_allow(member(element, "rules"))) continue;
      const Value* v = member(element, "value");
      if (!v) continue;
      if (v->is_string()) {
        out.push_back(v->get<std::string>());
      } else if (v->is_array()) {
        // Parts that are not texts are skipped one by one: ["-a", 1, "-b"] adds "-a" and "-b".
        for (const Value& part : *v)
          if (part.is_string()) out.push_back(part.get<std::string>());
      }
    }
  }
}

std::string substitute_placeholders(std::string_view argument, const Placeholders& table) {
  // One pass over the argument: a value put in is never looked at again.
  std::string out;
  std::size_t pos = 0;
  // With "x" -> "1" in the table, "a${x}b" first yields "a" and "1" and moves pos past the brace;
  // the append after the loop adds "b". An opening "${" without a closing brace ends the loop, and
  // the rest is copied unchanged.
  while (pos < argument.size()) {
    const std::size_t open = argument.find("${", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = argument.find('}', open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view key = argument.substr(open + 2, close - open - 2);
    // The first entry with the key wins if the table should hold it twice.
    auto it = std::ranges::find_if(table, [&](const auto& entry) { return entry.first == key; });
    out.append(argument.substr(pos, open - pos));
    if (it != table.end()) {
      out += it->second;
      pos = close + 1;
    } else {
      // Not ours: keep "${" and look again right after it, so "${a${b}" still
      // finds "${b}".
      out += "${";
      pos = open + 2;
    }
  }
  out.append(argument.substr(pos));
  return out;
}

// The result contains the player's access token, so it must stay out of the log just like
// GameArguments.
Placeholders placeholder_table(const GameLaunch& launch) {
  std::string classpath;
  for (const fs::path& entry : launch.classpath) {
    // The separator goes between entries only: /a.jar and /b.jar become "/a.jar:/b.jar", and an
    // empty list gives an empty text.
    if (!classpath.empty()) classpath += ':';
    classpath += path_text(entry);
  }
  const std::string* profile_id = text_member(launch.fabric_profile, "id");
  return {
      {"auth_player_name", launch.player_name},
      {"version_name", profile_id ? *profile_id : std::string("tavenmoor")},
      {"game_directory", path_text(launch.game_dir)},
      {"assets_root", path_text(launch.assets_dir)},
      {"assets_index_name", launch.asset_index_id},
      {"auth_uuid", launch.player_uuid},
      {"auth_access_token", launch.access_token},
      {"clientid", ""},
      {"auth_xuid", launch.xuid},
      {"user_type", "msa"},
      {"version_type", "release"},
      {"natives_directory", path_text(launch.natives_dir)},
      {"library_directory", path_text(launch.libraries_dir)},
      {"classpath_separator", ":"},
      {"launcher_name", std::string(identity::kPackageName)},
      {"launcher_version", std::string(identity::kVersion)},
      {"classpath", classpath},
      {"user_properties", "{}"},
  };
}

// Java takes what stands before the main class as its own options and passes what follows to the
// game. A property moved behind main_class would therefore never be set.
std::vector<std::string> GameArguments::in_order() const {
  std::vector<std::string> all = flags;
  all.push_back(token_property);
  if (launcher_exe_property) all.push_back(*launcher_exe_property);
  all.insert(all.end(), version_jvm.begin(), version_jvm.end());
  all.push_back(main_class);
  all.insert(all.end(), game.begin(), game.end());
  return all;
}

std::string server_argument(std::string_view host, std::uint16_t port) {
  if (port == 25565) return std::string(host);
  return std::string(host) + ":" + std::to_string(port);
}

base::Result<GameArguments> build_game_arguments(const GameLaunch& launch) {
  GameArguments args;
  args.flags = jvm_flags(launch.ram_mb);
  args.token_property = "-Dtavenmoor.launchToken=" + launch.launch_token;
  if (launch.launcher_exe)
    args.launcher_exe_property = "-Dtavenmoor.launcherExe=" + path_text(*launch.launcher_exe);

  // One table serves both records, so a placeholder has the same value in each.
  const Placeholders table = placeholder_table(launch);
  append_record_args(launch.version_json, "jvm", table, args.version_jvm);
  append_record_args(launch.fabric_profile, "jvm", table, args.version_jvm);

  // The profile's main class takes precedence, since the loader has to start first and the version
  // record would start the game without it.
  if (const std::string* main = text_member(launch.fabric_profile, "mainClass"))
    args.main_class = *main;
  else if (const std::string* vanilla = text_member(launch.version_json, "mainClass"))
    args.main_class = *vanilla;
  else
    return base::fail(base::ErrorKind::server, "geen mainClass");

  // The profile's arguments follow those of the version record, as with the JVM arguments above,
  // and the server comes after both.
  append_record_args(launch.version_json, "game", table, args.game);
  append_record_args(launch.fabric_profile, "game", table, args.game);
  args.game.push_back("--quickPlayMultiplayer");
  args.game.push_back(server_argument(launch.host, launch.port));
  return args;
}

std::optional<fs::path> launcher_program_path() {
  auto exe = platform::executable_path();
  if (!exe) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = exe->native();
  // "/opt/l (deleted)" has 16 characters and loses the last 10, leaving "/opt/l". The path then
  // names the program that took the old one's place.
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return fs::path(text);
}

}  // namespace launch
