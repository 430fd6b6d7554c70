#pragma once

// The page's command download_java.

#include "launcher/src/command/command.h"

namespace java {

command::CommandList commands();

}  // namespace java
