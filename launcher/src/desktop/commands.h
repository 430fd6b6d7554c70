#pragma once

// The page's folder, link and information commands.

#include "launcher/src/command/command.h"

namespace desktop {

command::CommandList commands();

}  // namespace desktop
