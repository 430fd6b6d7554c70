/*
 * Registers the page command skin_of, which passes its "name" argument to the skin look-up
 * together with the context's client, endpoints and clock.
 */
#include "launcher/src/skin/commands.h"

#include "launcher/src/skin/skin.h"

namespace skin {

namespace {

using NameArgs = command::Text<"name">;

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task<NameArgs>("skin_of",
                     [](Context& c, const NameArgs& a) {
                       return skin_of(c.http(), c.endpoints(), a.value, c.clock());
                     }),
  };
}

}  // namespace skin
