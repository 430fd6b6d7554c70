#pragma once

// The page's command upload_log.

#include "launcher/src/command/command.h"

namespace logupload {

command::CommandList commands();

}  // namespace logupload
