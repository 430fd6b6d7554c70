#include "launcher/src/game/commands.h"

#include "launcher/src/game/game_processes.h"

namespace game {

command::CommandList commands() {
  using namespace command;
  return {
      // How many games run from the current game folder (0 when none).
      task("games_running",
           [](Context& c) -> base::Result<std::uint64_t> {
             return count_game_processes(c.game_dir_path().spelled());
           }),
  };
}

}  // namespace game
