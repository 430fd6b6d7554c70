#pragma once

// Whether the game runs from a given game folder: a Java process of our own
// user that gives that folder as the game's --gameDir, or a game this
// launcher started there (own_games.h).

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "launcher/src/game/own_games.h"
#include "platform/process/process.h"

namespace game {

// How many of `processes` count as a game of `folder`: the process name
// (the kernel's comm, "java" for a JVM), lower-cased, begins with "java";
// an argument after the program's own name, or in an argument file it names
// ("@" and an absolute path, as Java reads it: launch::parse_argument_file),
// is "--gameDir" followed by the folder, or "--gameDir=" and the folder; the
// same folder as `folder` once both are spelled plainly ("." and "..",
// repeated and trailing "/"; letter case counts), or where both exist the
// same folder on the file system (a spelling through a link); and it has not
// ended (a zombie never counts). A Java program that merely mentions the
// folder elsewhere is not the game. Each process counts once.
std::uint64_t count_matching_processes(const std::vector<platform::ProcessInfo>& processes,
                                       const std::filesystem::path& folder);

// The same over a fresh snapshot of our own user's processes, with the games
// of `own` (own_games()) that still run from the folder (the same folder as
// above), each process once. Blocking.
std::uint64_t count_game_processes(const std::filesystem::path& folder,
                                   const std::vector<OwnGame>& own);
// With the launcher's own games as the record holds them now.
std::uint64_t count_game_processes(const std::filesystem::path& folder);

}  // namespace game
