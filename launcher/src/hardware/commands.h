#pragma once

// The page's command system_info.

#include "launcher/src/command/command.h"

namespace hardware {

command::CommandList commands();

}  // namespace hardware
