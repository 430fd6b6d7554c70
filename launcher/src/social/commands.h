#pragma once

// The page's friends and party commands.

#include "launcher/src/command/command.h"

namespace social {

command::CommandList commands();

}  // namespace social
