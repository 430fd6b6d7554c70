#pragma once

// The page's community commands: Discord link, city status, news, update
// posts and the community links.

#include "launcher/src/command/command.h"

namespace community {

command::CommandList commands();

}  // namespace community
