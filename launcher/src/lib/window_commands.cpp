#include "launcher/src/lib/window_commands.h"

#include "base/result/result.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/app_state.h"

namespace lib {

base::Result<webshell::Json> splash_done(const webshell::AppHandlePtr& app) {
  auto state = app_state(app);
  if (!state) return nullptr;
  state->splash_done = true;
  if (state->main_ready.load()) reveal_main_window(app);
  return nullptr;
}

base::Result<webshell::Json> main_ready(const webshell::AppHandlePtr& app) {
  auto state = app_state(app);
  if (!state) return nullptr;
  state->main_ready = true;
  if (state->splash_done.load()) reveal_main_window(app);
  return nullptr;
}

base::Result<webshell::Json> show_launcher(const webshell::AppHandlePtr& app) {
  game::restore_main_window(app);
  return nullptr;
}

base::Result<webshell::Json> restart_app(const webshell::AppHandlePtr& app) {
  auto restarted = app->restart();
  TM_RETURN_IF_ERROR(restarted);
  return nullptr;
}

}  // namespace lib
