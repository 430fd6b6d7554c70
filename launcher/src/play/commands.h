#pragma once

// The page's commands play and prefetch_start.

#include "launcher/src/command/command.h"

namespace play {

command::CommandList commands();

}  // namespace play
