#pragma once

#include <filesystem>
#include <string_view>

// Where the launcher's files live: the data folder, and the layout of a game
// folder that the caller names. Nothing is cached: every call looks at the
// environment and the disk again. Safe on any thread.
namespace paths {

// The launcher data folder: the application-data folder + "ZELK RP" (or the
// legacy "TavenMoor" when only that exists). Created on every call; a
// failure to create it is ignored.
std::filesystem::path app_data_dir();

// base/current when that is an existing folder, else base/legacy when that
// one is, else base/current. Creates and renames nothing.
std::filesystem::path pick_existing_dir(const std::filesystem::path& base, std::string_view current,
                                        std::string_view legacy);

// app_data_dir() + "logs", created (errors ignored).
std::filesystem::path logs_dir();

// The fixed layout of one game folder. Nothing is created.
struct GameDirs {
  std::filesystem::path root;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  std::filesystem::path versions;
  std::filesystem::path working_dir;  // the folder the game runs in: root again
  std::filesystem::path natives;
};

GameDirs game_dirs(const std::filesystem::path& game_dir);

// game_dir + "logs", created (errors ignored).
std::filesystem::path game_logs_dir(const std::filesystem::path& game_dir);

}  // namespace paths
