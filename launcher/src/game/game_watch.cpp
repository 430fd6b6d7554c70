#include "launcher/src/game/game_watch.h"

#include <system_error>
#include <thread>
#include <utility>

#include "launcher/src/game/game_processes.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/store/outfit_sync.h"

namespace game {

namespace fs = std::filesystem;

std::atomic<bool> game_running_flag{false};

namespace {

// A game nobody watches (a second start while one is watched): collected
// when it ends, and its argument file goes then; the JVM may not have read
// it yet now.
void collect_unwatched(std::optional<StartedGame> game) {
  if (!game || !game->argument_file) return;  // the process handle reaps itself
  try {
    std::thread([g = std::move(*game)]() mutable {
      (void)g.process.wait();
      launch::remove_argument_file(*g.argument_file);
    }).detach();
  } catch (const std::system_error&) {
    // The dropped handle still reaps the process; the file goes with the
    // next launcher start's clean-up.
  }
}

// The official launcher starts the game some time after it was opened.
void wait_for_game_from(const fs::path& game_dir, const WatchOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= options.wait_limit) return;
    if (options.count_games(game_dir) > 0) {
      while (options.count_games(game_dir) > 0) std::this_thread::sleep_for(options.poll_interval);
      return;
    }
    std::this_thread::sleep_for(options.poll_interval);
  }
}

}  // namespace

WatchOptions::WatchOptions()
    : count_games(count_game_processes),
      after_game([](const webshell::AppHandlePtr& app, const fs::path& game_dir) {
        store::sync_cosmetics_after_game(app, game_dir);
      }) {}

std::string after_launch_action(const settings_file::Settings& s) {
  if (s.onPlay == "tray" || s.onPlay == "close" || s.onPlay == "compact") return s.onPlay;
  return s.closeOnLaunch ? "close" : "tray";
}

void after_game_start(const webshell::AppHandlePtr& app, std::optional<StartedGame> game,
                      const fs::path& game_dir, std::string_view action, WatchOptions options) {
  if (action == "close") {
    // The game runs on in its own session; the next start clears its
    // argument file away.
    game.reset();
    if (!app->exit(0)) app->exit_now(0);
    return;
  }
  if (game_running_flag.exchange(true)) {
    collect_unwatched(std::move(game));
    return;
  }
  (void)app->post([app, action = std::string(action)] { hide_launcher_for_game(app, action); });
  try {
    std::thread(watch_game, std::move(game), app, game_dir, std::move(options)).detach();
  } catch (const std::system_error& e) {
    // Nobody would bring the launcher back: do it now and let the game run
    // on unwatched (its process is still collected).
    logs::log_line(std::string("spel bewaken lukt niet: ") + e.what());
    game_running_flag.store(false);
    (void)app->post([app] { restore_main_window(app); });
  }
}

void watch_game(std::optional<StartedGame> game, const webshell::AppHandlePtr& app,
                const fs::path& game_dir, const WatchOptions& options) {
  if (game) {
    (void)game->process.wait();  // a failed wait counts as the end
    if (game->argument_file) launch::remove_argument_file(*game->argument_file);
    game.reset();
  } else {
    wait_for_game_from(game_dir, options);
  }
  logs::log_line(kGameEndedLogText);
  if (options.after_game) options.after_game(app, game_dir);
  game_running_flag.store(false);
  (void)app->post([app] { restore_main_window(app); });
}

}  // namespace game
