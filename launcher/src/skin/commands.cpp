#include "launcher/src/skin/commands.h"

#include "launcher/src/skin/skin.h"

namespace skin {

command::CommandList commands() {
  using namespace command;
  return {
      task("skin_of", {arg::text("name")},
           [](Context& c) -> std::optional<Reply> {
             return skin_of(c.services().http_client, c.endpoints(), c.args().text("name"));
           }),
  };
}

}  // namespace skin
