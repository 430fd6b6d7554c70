#pragma once

// The page's server-status commands.

#include "launcher/src/command/command.h"

namespace ping {

command::CommandList commands();

}  // namespace ping
