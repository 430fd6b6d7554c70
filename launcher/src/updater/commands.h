#pragma once

// The page's updater commands: app_version, update_check, update_install.

#include "launcher/src/command/command.h"

namespace updater {

command::CommandList commands();

}  // namespace updater
