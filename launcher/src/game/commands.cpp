#include "launcher/src/game/commands.h"

#include "launcher/src/game/game_processes.h"

namespace game {

command::CommandList commands() {
  using namespace command;
  return {
      // How many games run from the current game folder (0 when none).
      stateless(task("games_running",
                     [](Context& c) -> std::optional<Reply> {
                       return Json(count_game_processes(c.game_dir()));
                     })),
  };
}

}  // namespace game
