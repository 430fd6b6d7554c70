#pragma once

#include "launcher/src/command/command.h"

namespace gamedir_move {

// set_game_dir.
command::CommandList commands();

}  // namespace gamedir_move
