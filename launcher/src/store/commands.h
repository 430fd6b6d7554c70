#pragma once

#include "launcher/src/command/command.h"

// The shop screen's commands: items, wallet, buying, equipping, the outfit
// sync, the emote wheel, the shop's packs and checkout, and the studio.
namespace store {

command::CommandList commands();

}  // namespace store
