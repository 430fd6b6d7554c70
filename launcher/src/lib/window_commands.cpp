#include "launcher/src/lib/window_commands.h"

#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/app_state.h"

namespace tavenmoor_launcher_lib {

std::expected<webshell::Json, std::string> splash_done(const webshell::AppHandlePtr& app) {
  splash_done_flag.exchange(true);
  if (main_ready_flag.load()) reveal_main_window(app);
  return nullptr;
}

std::expected<webshell::Json, std::string> main_ready(const webshell::AppHandlePtr& app) {
  main_ready_flag.exchange(true);
  if (splash_done_flag.load()) reveal_main_window(app);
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

}  // namespace tavenmoor_launcher_lib
