#pragma once

// The page's gallery commands.

#include "launcher/src/command/command.h"

namespace gallery {

command::CommandList commands();

}  // namespace gallery
