#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the launcher's files live: the data folder, and the layout of a game
// folder that the caller names. Nothing is cached: every call looks at the
// environment and the disk again. Safe on any thread.
namespace paths {

// The launcher data folder: the application-data folder + "ZELK RP" (or the
// legacy "TavenMoor" when only that exists). Created on every call, for the
// player alone (0700, as are the missing folders above it); a failure to
// create it is ignored. One that others may enter is made the player's
// alone.
std::filesystem::path app_data_dir();

// base/current when that is an existing folder, else base/legacy when that
// one is, else base/current. Creates and renames nothing.
std::filesystem::path pick_existing_dir(const std::filesystem::path& base, std::string_view current,
                                        std::string_view legacy);

// app_data_dir() + "logs", created as the data folder is (errors ignored).
std::filesystem::path logs_dir();

// The folders of the game folder that a player may have moved to another
// disk or folder and left a link to in their place (mods, resource packs,
// screenshots kept with their pictures): the launcher works through that one
// link, once the game-folder check has judged where it leads.
inline const std::vector<std::string> kMovableContentFolders = {"mods", "resourcepacks",
                                                                "screenshots"};

// The fixed layout of one game folder, by name: for the game's command line
// and for readers. Writing there goes through paths::GameDir (game_dir.h).
// Nothing is created.
struct GameDirs {
  std::filesystem::path root;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  std::filesystem::path versions;
  std::filesystem::path working_dir;  // the folder the game runs in: root again
  std::filesystem::path natives;
};

GameDirs game_dirs(const std::filesystem::path& game_dir);

}  // namespace paths
