#pragma once

#include "launcher/src/command/command.h"

namespace gamedir {

// set_game_dir.
command::CommandList commands();

}  // namespace gamedir
