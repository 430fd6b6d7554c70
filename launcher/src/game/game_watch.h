#pragma once

// What happens after a game start: the launcher gets out of the way (hidden,
// compact, or closed), one watcher waits for the game to end on the
// runtime's blocking pool (polling on the runtime's timer when the official
// launcher starts the game), and the launcher window comes back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/runtime.h"
#include "base/clock/clock.h"
#include "launcher/src/events/progress_vocabulary.h"
#include "launcher/src/game/game_start.h"
#include "launcher/src/settings_file/settings.h"
#include "webshell/app_handle.h"

namespace game {

inline constexpr std::string_view kGameEndedLogText = "spel gestopt: launcher terug";

// The app's watch of its started game; one per app, living as long as the
// watchers it is handed to.
struct GameWatch {
  // Set while a started game is watched; only the start that finds it clear
  // hides the launcher and gets a watcher. The watcher clears it. A new play
  // is refused while it is set.
  std::atomic<bool> running{false};
};

// Where the window goes while the game runs: tray, close or compact, as
// onPlay names it exactly, else close with closeOnLaunch and tray without.
events::GameMode after_launch_action(const settings_file::Settings& s);

struct WatchOptions {
  // Without a game process (the official launcher starts the game): how
  // often the process list is looked at, and how long the game may take to
  // show up at all.
  std::chrono::milliseconds poll_interval = std::chrono::seconds(3);
  std::chrono::milliseconds wait_limit = std::chrono::seconds(900);
  // How many games run from a folder.
  std::function<std::uint64_t(const std::filesystem::path&)> count_games;
  // Runs on the blocking pool once the game has ended, before the flag is
  // cleared, with the folder the game ran from; whoever starts the game
  // hands it over (the outfit the game changed goes back to the shop). None:
  // nothing.
  std::function<void(const webshell::AppHandlePtr&, const std::filesystem::path& game_dir)>
      after_game;
  // While the official launcher is still to start the game: the file that
  // holds until when the game may come (unix milliseconds), so that a
  // restart in place waits on for it. Empty: not kept.
  std::filesystem::path pending_file;

  WatchOptions();
};

// The steps after a start, on the thread that started the game. "close":
// the app is asked to exit with code 0 and the game runs on unwatched.
// Otherwise the watch's flag is set; when it was clear the window change is
// posted to the UI thread and a watcher starts on `runtime`, reading the time
// from `clock` (the one the runtime's timers follow); when it was set
// (a game is already watched) nothing changes and the new game is only
// collected when it ends. `game` is none when the official launcher starts
// the game.
void after_game_start(const webshell::AppHandlePtr& app, async::Runtime& runtime,
                      const base::Clock& clock, GameWatch& watch, std::optional<StartedGame> game,
                      const std::filesystem::path& game_dir, events::GameMode action,
                      WatchOptions options = {});

// The children this process had when it began. A restart replaces the
// program in place, so the game the launcher watched before stays its child,
// and so do the old run's helpers (its web processes). The first of them
// that is a game the launcher started (own_games.h: known by its process,
// and watched with the folder it was given, its argument file removed at its
// end) or a live game of `game_dir` is watched as a started game is: the
// watch's flag is set (unless a game is watched already: then it is only
// collected), "game-state" says a game runs (the window stays as it is), and
// its end brings the launcher back as usual. Without such a child, a game of
// `game_dir` that runs all the same (the official launcher started it, so it
// is no child of ours) is watched the same way, on the process list as an
// official start is, to its end. Without any game, a wait for the official
// launcher's game that the earlier run left in `pending_file` goes on until
// its own limit. Every other child is collected when it ends. Blocking.
void take_over_children(const webshell::AppHandlePtr& app, async::Runtime& runtime,
                        const base::Clock& clock, GameWatch& watch,
                        const std::vector<pid_t>& children, const std::filesystem::path& game_dir,
                        WatchOptions options = {});

// Starts the watcher and returns: on the blocking pool it waits for the game
// process (its argument file is removed when it ends), or without one polls
// the process list for a game of `game_dir` every poll interval of the
// runtime's timers until it has come and gone or never came within the wait
// limit, measured on `clock`. Then: the log line, the after-game step, the flag cleared, and the
// main window's restore posted to the UI thread, in this order.
void watch_game(async::Runtime& runtime, const base::Clock& clock, GameWatch& watch,
                std::optional<StartedGame> game, const webshell::AppHandlePtr& app,
                const std::filesystem::path& game_dir, WatchOptions options);

}  // namespace game
