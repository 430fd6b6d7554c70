#include "launcher/src/lib/window_commands.h"

#include "base/result/result.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/play/play_flow.h"

namespace lib {

namespace {

// A signal arrived while the other one is already in.
void hand_over(const webshell::AppHandlePtr& app, const AppState& state, std::uint32_t page_load) {
  if (page_load > 1 && state.revealed.load()) return;
  reveal_after_start(app);
}

}  // namespace

base::Result<void> splash_done(const webshell::AppHandlePtr& app, std::uint32_t page_load) {
  auto state = app_state(app);
  if (!state) return {};
  state->splash_done = true;
  if (state->main_ready.load()) hand_over(app, *state, page_load);
  return {};
}

base::Result<void> main_ready(const webshell::AppHandlePtr& app, std::uint32_t page_load) {
  auto state = app_state(app);
  if (!state) return {};
  // The page has just subscribed to its events: it is told the start under
  // way, what each outside service last did, and the game state when it may
  // have missed it (it was loaded again, or the game runs since before this
  // launcher's start).
  play::repeat_start_progress(app, "main");
  repeat_service_states(app, "main");
  auto mode = app->state<game::WindowMode>();
  if (page_load > 1 || (mode && mode->get().running)) game::repeat_game_state(app, "main");
  state->main_ready = true;
  if (state->splash_done.load()) hand_over(app, *state, page_load);
  return {};
}

base::Result<void> show_launcher(const webshell::AppHandlePtr& app) {
  game::restore_main_window(app);
  return {};
}

base::Result<void> restart_app(const webshell::AppHandlePtr& app) { return app->restart(); }

}  // namespace lib
