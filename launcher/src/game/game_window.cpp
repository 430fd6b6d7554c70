#include "launcher/src/game/game_window.h"

namespace game {

void emit_game_state(const webshell::AppHandlePtr& app, const GameState& state) {
  webshell::Json payload = webshell::Json::object();
  payload["running"] = state.running;
  payload["mode"] = state.mode;
  app->emit(kGameStateEvent, payload);
}

void restore_main_window(const webshell::AppHandlePtr& app) {
  if (!app || !app->window_exists("main")) return;
  app->set_always_on_top("main", false);
  app->set_resizable("main", true);
  if (auto saved = app->state<Saved>()) {
    saved->take_and_apply([&](const SavedGeometry& g) {
      app->set_size("main", g.width, g.height);
      app->set_position("main", g.x, g.y);
      app->set_min_size("main", kMainMinWidth, kMainMinHeight);
    });
  }
  app->show("main");
  app->unminimize("main");
  app->focus("main");
  emit_game_state(app, {false, ""});
}

}  // namespace game
