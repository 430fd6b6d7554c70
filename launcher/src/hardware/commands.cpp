#include "launcher/src/hardware/commands.h"

#include "launcher/src/hardware/hardware.h"

namespace hardware {

command::CommandList commands() {
  using namespace command;
  return {
      task("system_info",
           [](Context& c) -> base::Result<SystemInfo> { return system_info(c.game_dir()); }),
  };
}

}  // namespace hardware
