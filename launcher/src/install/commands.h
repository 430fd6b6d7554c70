#pragma once

// The page's install commands.

#include "launcher/src/command/command.h"

namespace install {

command::CommandList commands();

}  // namespace install
