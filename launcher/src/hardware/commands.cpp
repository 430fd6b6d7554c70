#include "launcher/src/hardware/commands.h"

#include "launcher/src/hardware/hardware.h"

namespace hardware {

command::CommandList commands() {
  using namespace command;
  return {
      task("system_info",
           [](Context& c) -> base::Result<SystemInfo> {
             // A game folder that may not be used, or none yet, holds no Java
             // of ours to list.
             auto game = c.game_dir_if_present();
             return system_info(game && *game ? &**game : nullptr);
           }),
  };
}

}  // namespace hardware
