#include "launcher/src/hardware/commands.h"

#include "launcher/src/hardware/hardware.h"

namespace hardware {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(task("system_info",
                     [](Context& c) -> std::optional<Reply> { return system_info(c.game_dir()); })),
  };
}

}  // namespace hardware
