#pragma once

// The page's official-launcher command: open_official_launcher.

#include "launcher/src/command/command.h"

namespace official {

command::CommandList commands();

}  // namespace official
