/*
 * Binds the page's command names to the ping functions: the two status commands pass on the
 * runtime, the configured values and the server from the settings, while friend_join_target takes
 * its server from the page's argument and needs no runtime.
 */
#include "launcher/src/ping/commands.h"

#include "launcher/src/ping/server_status.h"

namespace ping {

namespace {

using ServerArgs = command::Text<"server">;

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("servers_status",
           [](Context& c) -> base::Result<std::vector<ServerStatusEntry>> {
             return servers_status(c.runtime(), c.config().values, c.settings().server);
           }),
      task("server_status",
           [](Context& c) -> base::Result<ServerStatus> {
             return server_status(c.runtime(), c.config().values, c.settings().server);
           }),
      inline_command<ServerArgs>(
          "friend_join_target",
          [](Context& c, const ServerArgs& a) -> base::Result<std::optional<std::string>> {
            return friend_join_target(c.config().values, a.value);
          }),
  };
}

}  // namespace ping
