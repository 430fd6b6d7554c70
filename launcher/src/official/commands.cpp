/*
 * Offers the page one stateless command, which calls open_official_launcher with its default
 * search places and Flatpak program.
 */
#include "launcher/src/official/commands.h"

#include "launcher/src/official/official_launcher.h"

namespace official {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(task("open_official_launcher", [](Context&) { return open_official_launcher(); })),
  };
}

}  // namespace official
