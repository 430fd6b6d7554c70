#pragma once

// The page's settings commands: get_settings, save_settings.

#include "launcher/src/command/command.h"

namespace settings {

command::CommandList commands();

}  // namespace settings
