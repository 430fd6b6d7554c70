#pragma once

// What happens after a game start: the launcher gets out of the way (hidden,
// compact, or closed), one watcher thread waits for the game to end, and the
// launcher window comes back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/src/game/game_start.h"
#include "launcher/src/settings_file/settings.h"
#include "webshell/app_handle.h"

namespace game {

inline constexpr std::string_view kGameEndedLogText = "spel gestopt: launcher terug";

// Set while a started game is watched; only the start that finds it clear
// hides the launcher and gets a watcher. The watcher clears it. A new play
// is refused while it is set.
extern std::atomic<bool> game_running_flag;

// "tray", "close" or "compact": onPlay when it is exactly one of them, else
// "close" with closeOnLaunch and "tray" without.
std::string after_launch_action(const settings_file::Settings& s);

struct WatchOptions {
  // Without a game process (the official launcher starts the game): how
  // often the process list is looked at, and how long the game may take to
  // show up at all.
  std::chrono::milliseconds poll_interval = std::chrono::seconds(3);
  std::chrono::milliseconds wait_limit = std::chrono::seconds(900);
  // How many games run from a folder.
  std::function<std::uint64_t(const std::filesystem::path&)> count_games;
  // Runs on the watcher's thread once the game has ended, before the flag is
  // cleared, with the folder the game ran from: the outfit the game changed
  // goes back to the shop.
  std::function<void(const webshell::AppHandlePtr&, const std::filesystem::path& game_dir)>
      after_game;

  WatchOptions();
};

// The steps after a start, on the thread that started the game. "close":
// the app is asked to exit with code 0 and the game runs on unwatched.
// Otherwise the flag is set; when it was clear the window change is posted
// to the UI thread and a watcher thread starts; when it was set (a game is
// already watched) nothing changes and the new game is only collected when
// it ends. `game` is none when the official launcher starts the game.
void after_game_start(const webshell::AppHandlePtr& app, std::optional<StartedGame> game,
                      const std::filesystem::path& game_dir, std::string_view action,
                      WatchOptions options = {});

// The watcher, on its own thread: waits for the game process (its argument
// file is removed when it ends), or without one polls the process list for
// a game of `game_dir` until it has come and gone or never came within the
// wait limit. Then: the log line, the after-game step, the flag cleared,
// and the main window's restore posted to the UI thread, in this order.
void watch_game(std::optional<StartedGame> game, const webshell::AppHandlePtr& app,
                const std::filesystem::path& game_dir, const WatchOptions& options);

}  // namespace game
