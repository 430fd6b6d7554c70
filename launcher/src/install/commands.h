#pragma once

// The page's install commands, and whether the manifest server was reachable.

#include "launcher/src/command/command.h"

namespace install {

command::CommandList commands();

}  // namespace install
