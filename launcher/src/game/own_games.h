#pragma once

// The games this launcher started, known by their process: its id and its
// start time in this boot, so that an id the system has given to another
// process since is never taken for the game. They are kept in a private
// record in the data folder (owner-only), so that the run that replaced the
// launcher in place (a restart keeps the game its child) and a later start
// know them too, whatever the game's command line shows (its game folder is
// in its argument file).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace game {

inline constexpr std::string_view kOwnGamesRecordName = "started-games.json";

struct OwnGame {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;
  // The game folder the start gave it, as the start spelled it.
  std::filesystem::path game_dir;
  // Its argument file, removed once the game has ended.
  std::optional<std::filesystem::path> argument_file;
  // Ended, and not yet collected by its parent: it runs no more.
  bool ended = false;
};

// Notes a game just started. `pid` must be a child of ours not yet
// collected, so that the id still names it. A record that cannot be written
// is said in the launcher log; the game runs on.
void note_own_game(pid_t pid, const std::filesystem::path& game_dir,
                   const std::optional<std::filesystem::path>& argument_file);

// Forgets the game `pid` once it has ended.
void forget_own_game(pid_t pid);

// The noted games whose process is still there: the same id, the same start
// time, this boot (one that ended and is not yet collected too, `ended`
// set). The record is cut down to them. Blocking: it reads the process table.
std::vector<OwnGame> own_games();

// Whether one of them still runs.
bool own_game_running();

}  // namespace game
