#include "launcher/src/lib/window_commands.h"

#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/app_state.h"

namespace lib {

std::expected<webshell::Json, std::string> splash_done(const webshell::AppHandlePtr& app) {
  auto state = app_state(app);
  if (!state) return nullptr;
  state->splash_done = true;
  if (state->main_ready.load()) reveal_main_window(app);
  return nullptr;
}

std::expected<webshell::Json, std::string> main_ready(const webshell::AppHandlePtr& app) {
  auto state = app_state(app);
  if (!state) return nullptr;
  state->main_ready = true;
  if (state->splash_done.load()) reveal_main_window(app);
  return nullptr;
}

std::expected<webshell::Json, std::string> show_launcher(const webshell::AppHandlePtr& app) {
  game::restore_main_window(app);
  return nullptr;
}

std::expected<webshell::Json, std::string> restart_app(const webshell::AppHandlePtr& app) {
  auto restarted = app->restart();
  if (!restarted) return std::unexpected(restarted.error());
  return nullptr;
}

}  // namespace lib
