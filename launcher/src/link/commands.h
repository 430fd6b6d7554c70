#pragma once

// The page's website-link commands: link_status, link_verify, link_create,
// link_poll and link_unlink.

#include "launcher/src/command/command.h"

namespace weblink {

command::CommandList commands();

}  // namespace weblink
