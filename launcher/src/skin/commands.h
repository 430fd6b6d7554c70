#pragma once

// The page's command skin_of.

#include "launcher/src/command/command.h"

namespace skin {

command::CommandList commands();

}  // namespace skin
