#pragma once

// The page's storage commands: storage_info, clear_cache.

#include "launcher/src/command/command.h"

namespace storage {

command::CommandList commands();

}  // namespace storage
