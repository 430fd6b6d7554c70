#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"

// The game's command line: the launcher's JVM flags, its two system
// properties, the arguments the version record and the loader profile ask
// for (filtered by their rules, placeholders filled in), the main class and
// the quick-play server.
namespace launch {

// "-Xmx{m}M", "-Xms{m}M" and the G1 tuning flags (18 entries);
// "-XX:+AlwaysPreTouch" only from 3000 MB on (17 entries below).
std::vector<std::string> jvm_flags(std::uint32_t memory_mb);

// Appends the arguments of a version record's "arguments"."jvm" or ."game"
// value: texts as they are; objects whose "rules" allow with their "value"
// (a text, or the texts of an array). Anything else, and a value that is not
// an array, adds nothing.
void collect_version_args(const base::json::Value& value, std::vector<std::string>& out);

// Placeholder keys with their values ("auth_player_name" -> "Steve").
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// Every "${key}" of a key in the table replaced by its value; other
// placeholders stay as they are.
std::string substitute_placeholders(std::string_view argument, const Placeholders& table);

// Everything one start of the game needs for its command line.
struct GameLaunch {
  std::uint32_t ram_mb = 0;
  // The signed-in player.
  std::string player_name;
  std::string player_uuid;  // 32 hexadecimal digits, no dashes
  std::string access_token;
  std::string xuid;
  // The installed version.
  std::vector<std::filesystem::path> classpath;  // in install order
  std::string asset_index_id;
  base::json::Value version_json;    // the vanilla version record
  base::json::Value fabric_profile;  // the loader profile
  // The game folder and its sub-folders.
  std::filesystem::path game_dir;
  std::filesystem::path assets_dir;
  std::filesystem::path libraries_dir;
  std::filesystem::path natives_dir;
  // The server the game joins at once.
  std::string host;
  std::uint16_t port = 25565;
  // The signed launch token.
  std::string launch_token;
  // The launcher's own program; the property is left out when unknown.
  std::optional<std::filesystem::path> launcher_exe;
};

// The 18 placeholders of one start. On this system the classpath separator
// is ":".
Placeholders placeholder_table(const GameLaunch& launch);

// The argument list of the game process (everything after the Java program),
// kept in the groups that decide where each argument may travel.
// It holds the launch token and the player's access token: never log it.
struct GameArguments {
  std::vector<std::string> flags;                    // jvm_flags
  std::string token_property;                        // -Dtavenmoor.launchToken=…
  std::optional<std::string> launcher_exe_property;  // -Dtavenmoor.launcherExe=…
  std::vector<std::string> version_jvm;              // the records' JVM arguments, filled in
  std::string main_class;
  std::vector<std::string> game;  // the records' game arguments, --quickPlayMultiplayer, server

  // The whole list in its natural order: flags, token, launcher program,
  // the records' JVM arguments, main class, game arguments.
  std::vector<std::string> in_order() const;
};

// Builds the argument list. Error: "geen mainClass" when neither the loader
// profile nor the version record names a main class.
base::Result<GameArguments> build_game_arguments(const GameLaunch& launch);

// "host" for port 25565, else "host:port".
std::string server_argument(std::string_view host, std::uint16_t port);

// The launcher's own program (/proc/self/exe) as the game should see it: a
// program file replaced by an update reads as "<path> (deleted)"; the
// suffix is dropped. nullopt when it cannot be read.
std::optional<std::filesystem::path> launcher_program_path();

}  // namespace launch
