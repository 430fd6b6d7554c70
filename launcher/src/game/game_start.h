#pragma once

// Starting the game's Java process.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/paths/game_dir.h"
#include "platform/process/process.h"

namespace game {

// The game's standard output and error, in the game folder, new at every start.
inline constexpr std::string_view kStartLogFileName = "laatste-start.log";

// A started game: the process, and the argument file that is removed once
// the game has ended.
struct StartedGame {
  platform::Child process;
  std::optional<std::filesystem::path> argument_file;
};

// Starts `java` with the command's arguments (never through a shell) in a
// session of its own, working folder the game folder (by its name: the game
// takes it by name too), standard input /dev/null and both output streams to
// laatste-start.log in the game folder the check opened; when that file
// cannot be created the streams stay the launcher's own and the start goes
// on. The environment is the launcher's with a UTF-8 locale put in where the
// inherited one is not. The game is noted among the launcher's own games
// (own_games.h). Nothing waits for the process here.
// Error: "Java starten mislukt ({java}): {os error}"; the argument file is
// removed then.
base::Result<StartedGame> start_game_process(const std::filesystem::path& java,
                                             launch::GameCommand command,
                                             const paths::GameDir& game);

// What a game leaves once it has ended (its process collected): its
// argument file, and its place among the launcher's own games.
void clear_after_game(const StartedGame& game);

// How long after its start a game that fails still counts as not started.
inline constexpr std::chrono::milliseconds kEarlyExitWindow{1000};
// How many of the start log's last lines go to the launcher log then.
inline constexpr std::size_t kStartLogTailLines = 20;

// Waits up to `window` for the started game to end. When it ended in that
// time without success (a JVM that cannot start, such as one given no
// memory), the game never ran: the last lines of the game folder's
// laatste-start.log go to the launcher log, the argument file is removed, and the answer is
// "Het spel stopte meteen na het starten ({afsluitcode N | signaal N}). Kijk in
// laatste-start.log in de ZELK-map." A game still running, or one that ended
// well, passes.
base::Result<void> check_early_exit(StartedGame& game, const paths::GameDir& game_dir,
                                    std::chrono::milliseconds window = kEarlyExitWindow);

}  // namespace game
