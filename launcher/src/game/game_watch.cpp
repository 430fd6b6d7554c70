#include "launcher/src/game/game_watch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/files/files.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/game/own_games.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"

namespace game {

namespace fs = std::filesystem;

namespace {

// A game nobody watches (a second start while one is watched): collected
// when it ends, and its argument file goes then; the JVM may not have read
// it yet now.
void collect_unwatched(async::Runtime& runtime, std::optional<StartedGame> game) {
  if (!game || !game->argument_file) return;  // the process handle reaps itself
  try {
    auto held = std::make_shared<StartedGame>(std::move(*game));
    runtime.spawn_blocking([held] {
      (void)held->process.wait();
      clear_after_game(*held);
    });
  } catch (const std::system_error&) {
    // The dropped handle still reaps the process; the file goes with the
    // next launcher start's clean-up.
  }
}

// The deadline a wait for the official launcher's game left behind; none
// when there is no such file or it does not hold one.
std::optional<std::int64_t> read_pending_deadline(const fs::path& file) {
  if (file.empty()) return std::nullopt;
  auto text = base::read_file(file, 32);
  if (!text) return std::nullopt;
  std::int64_t deadline = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, deadline);
  if (ec != std::errc() || at != end) return std::nullopt;
  return deadline;
}

void forget_pending(const fs::path& file) {
  if (file.empty()) return;
  std::error_code ec;
  fs::remove(file, ec);  // removes a link there as a link, never what it names
}

// One watch under way; its steps hold it.
struct Watcher : std::enable_shared_from_this<Watcher> {
  Watcher(async::Runtime& r, const base::Clock& c, GameWatch& w, webshell::AppHandlePtr a,
          fs::path dir, WatchOptions o)
      : runtime(r),
        clock(c),
        watch(w),
        app(std::move(a)),
        game_dir(std::move(dir)),
        options(std::move(o)),
        start(c.steady_now()) {}

  // The official launcher is still to start the game: until when a restart
  // should wait on for it.
  void keep_pending() {
    if (options.pending_file.empty()) return;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(options.wait_limit);
    const std::string deadline = std::to_string(clock.unix_millis() + limit.count());
    if (auto kept = base::write_file_atomic(options.pending_file, deadline); !kept)
      logs::log_line("wachten op het spel niet bewaard: " + kept.error().text());
  }

  // The game process ends.
  void wait_for(StartedGame game) {
    (void)game.process.wait();  // a failed wait counts as the end
    clear_after_game(game);
    finish();
  }

  // One look at the process list. The official launcher starts the game
  // some time after it was opened: until then `seen` is false (a game found
  // running already is seen from the start).
  void look(bool seen) {
    if (!seen && clock.steady_now() - start >= options.wait_limit) return finish();
    const bool found = options.count_games(game_dir) > 0;
    if (!seen && found) {
      forget_pending(options.pending_file);
      return look(true);
    }
    if (seen && !found) return finish();
    runtime.after(options.poll_interval, [self = shared_from_this(), seen] {
      self->runtime.spawn_blocking([self, seen] { self->look(seen); });
    });
  }

  void finish() {
    forget_pending(options.pending_file);
    logs::log_line(kGameEndedLogText);
    if (options.after_game) options.after_game(app, game_dir);
    watch.running.store(false);
    (void)app->post([app = app] { restore_main_window(app); });
  }

  async::Runtime& runtime;
  const base::Clock& clock;
  GameWatch& watch;
  const webshell::AppHandlePtr app;
  const fs::path game_dir;
  const WatchOptions options;
  const std::chrono::steady_clock::time_point start;
};

// watch_game, for a game without a process handle that runs already when
// `seen`.
void start_watcher(async::Runtime& runtime, const base::Clock& clock, GameWatch& watch,
                   std::optional<StartedGame> game, const webshell::AppHandlePtr& app,
                   const fs::path& game_dir, WatchOptions options, bool seen) {
  auto watcher =
      std::make_shared<Watcher>(runtime, clock, watch, app, game_dir, std::move(options));
  if (game) {
    auto held = std::make_shared<StartedGame>(std::move(*game));
    runtime.spawn_blocking([watcher, held] { watcher->wait_for(std::move(*held)); });
  } else {
    if (!seen) watcher->keep_pending();
    runtime.spawn_blocking([watcher, seen] { watcher->look(seen); });
  }
}

}  // namespace

WatchOptions::WatchOptions()
    : count_games([](const fs::path& dir) { return count_game_processes(dir); }),
      pending_file(paths::app_data_dir() / "official-start-pending") {}

events::GameMode after_launch_action(const settings_file::Settings& s) {
  using events::GameMode;
  if (auto named = base::from_wire_name<GameMode>(s.on_play)) return *named;
  return s.close_on_launch ? GameMode::close : GameMode::tray;
}

void after_game_start(const webshell::AppHandlePtr& app, async::Runtime& runtime,
                      const base::Clock& clock, GameWatch& watch, std::optional<StartedGame> game,
                      const fs::path& game_dir, events::GameMode action, WatchOptions options) {
  if (action == events::GameMode::close) {
    // The game runs on in its own session; the next start clears its
    // argument file away.
    game.reset();
    if (!app->exit(0)) app->exit_now(0);
    return;
  }
  if (watch.running.exchange(true)) {
    collect_unwatched(runtime, std::move(game));
    return;
  }
  (void)app->post([app, action] { hide_launcher_for_game(app, action); });
  try {
    watch_game(runtime, clock, watch, std::move(game), app, game_dir, std::move(options));
  } catch (const std::system_error& e) {
    // Nobody would bring the launcher back: do it now and let the game run
    // on unwatched (its process is still collected).
    logs::log_line(std::string("spel bewaken lukt niet: ") + e.what());
    watch.running.store(false);
    (void)app->post([app] { restore_main_window(app); });
  }
}

void take_over_children(const webshell::AppHandlePtr& app, async::Runtime& runtime,
                        const base::Clock& clock, GameWatch& watch,
                        const std::vector<pid_t>& children, const fs::path& game_dir,
                        WatchOptions options) {
  std::optional<StartedGame> game;
  fs::path watched_dir = game_dir;
  const std::vector<OwnGame> own = own_games();
  for (pid_t pid : children) {
    // Only a child of ours: its id cannot pass to another process before we
    // have collected it, so what is read of it now stays true.
    auto child = platform::Child::adopt(pid);
    if (!child) continue;
    if (game) {
      child->detach();
      continue;
    }
    // A game the earlier run started, known by its process (its command
    // line need not show its folder), and watched with the folder it was
    // given; or one whose command line names the game folder.
    const auto noted = std::ranges::find(own, pid, &OwnGame::pid);
    if (noted != own.end()) {
      game = StartedGame{std::move(*child), noted->argument_file};
      watched_dir = noted->game_dir;
    } else if (auto info = platform::read_process(pid);
               info && count_matching_processes({*info}, game_dir) == 1) {
      game = StartedGame{std::move(*child), std::nullopt};
    } else {
      child->detach();
    }
  }
  // A game the official launcher started is no child of ours: the earlier
  // run watched it on the process list, and so does this one.
  const bool running_elsewhere = !game && options.count_games(game_dir) > 0;
  // Or the official launcher was still to start it: the wait goes on, to the
  // limit the earlier run set.
  bool awaited = false;
  if (!game && !running_elsewhere) {
    const auto deadline = read_pending_deadline(options.pending_file);
    const std::int64_t left = deadline ? *deadline - clock.unix_millis() : 0;
    if (left <= 0) return forget_pending(options.pending_file);
    options.wait_limit =
        std::min<std::chrono::milliseconds>(options.wait_limit, std::chrono::milliseconds(left));
    awaited = true;
  }
  if (watch.running.exchange(true)) return;  // a handle collects it
  logs::log_line(awaited ? "spel van de officiële launcher nog niet begonnen: launcher wacht er "
                           "weer op"
                         : "spel van voor de herstart loopt: launcher bewaakt het weer");
  emit_game_state(app, {true, events::GameMode::tray});
  try {
    start_watcher(runtime, clock, watch, std::move(game), app, watched_dir, std::move(options),
                  !awaited);
  } catch (const std::system_error& e) {
    logs::log_line(std::string("spel bewaken lukt niet: ") + e.what());
    watch.running.store(false);
    emit_game_state(app, {false, events::GameMode::none});
  }
}

void watch_game(async::Runtime& runtime, const base::Clock& clock, GameWatch& watch,
                std::optional<StartedGame> game, const webshell::AppHandlePtr& app,
                const fs::path& game_dir, WatchOptions options) {
  start_watcher(runtime, clock, watch, std::move(game), app, game_dir, std::move(options), false);
}

}  // namespace game
