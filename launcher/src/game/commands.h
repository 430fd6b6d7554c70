#pragma once

// The page's game commands: games_running.

#include "launcher/src/command/command.h"

namespace game {

command::CommandList commands();

}  // namespace game
