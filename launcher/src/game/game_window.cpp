/*
 * Moves the window "main" out of the way when a game starts and brings it back afterwards. The
 * compact path puts the current geometry into the managed Saved record and the restore path takes
 * it out again, so a second restore leaves size and position alone. Both paths end by updating
 * WindowMode and emitting the new state, which repeat_game_state can later send to one window.
 */
#include "launcher/src/game/game_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "launcher/src/events/events.h"

namespace game {

namespace {

// Casting a NaN or out-of-range double to an integer is undefined, so NaN becomes 0 and other
// values are limited first: -20.7 gives 0 as uint32 and -20 as int32.
template <class T>
T clamped(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<T>(std::clamp(value, static_cast<double>(std::numeric_limits<T>::min()),
                                   static_cast<double>(std::numeric_limits<T>::max())));
}

}  // namespace

void emit_game_state(const webshell::AppHandlePtr& app, const GameState& state) {
  if (auto mode = app ? app->state<WindowMode>() : nullptr) mode->set(state);
  events::emit(app, events::kGameState, state);
}

void repeat_game_state(const webshell::AppHandlePtr& app, std::string_view window) {
  auto mode = app ? app->state<WindowMode>() : nullptr;
  events::emit_to(app, window, events::kGameState, mode ? mode->get() : GameState{});
}

WindowPosition compact_position(const webshell::WorkArea& area) {
  // A 1920x1040 area at 0,0 gives x = 1920 - 376 = 1544 and y = 1040 - 128 = 912.
  const std::int64_t x = std::int64_t{area.x} + area.width - (kCompactWidth + kCompactMargin);
  const std::int64_t y = std::int64_t{area.y} + area.height - (kCompactHeight + kCompactMargin);
  // Conversion to a narrower signed type wraps (modulo 2^32).
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

void hide_launcher_for_game(const webshell::AppHandlePtr& app, events::GameMode action) {
  if (!app || !app->window_exists("main")) return;
  if (action == events::GameMode::compact) {
    if (auto g = app->geometry("main")) {
      if (auto saved = app->state<Saved>()) {
        saved->put({clamped<std::uint32_t>(g->width), clamped<std::uint32_t>(g->height),
                    clamped<std::int32_t>(g->x), clamped<std::int32_t>(g->y)});
      }
    }
    // The minimum of 1080x700 goes first, as it could keep the window from shrinking to 360x112.
    app->set_min_size("main", 0, 0);
    app->set_size("main", kCompactWidth, kCompactHeight);
    if (auto area = app->monitor_work_area("main")) {
      const WindowPosition p = compact_position(*area);
      app->set_position("main", p.x, p.y);
    }
    app->set_always_on_top("main", true);
    app->set_resizable("main", false);
    app->show("main");
  } else {
    app->hide("main");
  }
  if (auto mode = app->state<WindowMode>()) mode->set_aside(true);
  emit_game_state(app, {true, action});
}

void restore_main_window(const webshell::AppHandlePtr& app) {
  if (!app || !app->window_exists("main")) return;
  app->set_always_on_top("main", false);
  app->set_resizable("main", true);
  if (auto saved = app->state<Saved>()) {
    // The callback runs under Saved's non-recursive mutex, so nothing in it may call back into
    // Saved on this thread.
    saved->take_and_apply([&](const SavedGeometry& g) {
      app->set_size("main", g.width, g.height);
      app->set_position("main", g.x, g.y);
      app->set_min_size("main", kMainMinWidth, kMainMinHeight);
    });
  }
  app->show("main");
  app->unminimize("main");
  app->focus("main");
  if (auto mode = app->state<WindowMode>()) mode->set_aside(false);
  emit_game_state(app, {false, events::GameMode::none});
}

}  // namespace game
