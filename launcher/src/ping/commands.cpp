#include "launcher/src/ping/commands.h"

#include "launcher/src/ping/server_status.h"
#include "launcher/src/settings_file/settings.h"

namespace ping {

namespace {

using ServerArgs = command::Text<"server">;

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("servers_status",
           [](Context& c) -> std::optional<Reply> {
             return servers_status(c.runtime(), c.services().config.values,
                                   settings_file::load_settings().server);
           }),
      task("server_status",
           [](Context& c) -> std::optional<Reply> {
             return server_status(c.runtime(), c.services().config.values,
                                  settings_file::load_settings().server);
           }),
      inline_command<ServerArgs>("friend_join_target",
                                 [](Context& c, const ServerArgs& a) -> std::optional<Reply> {
                                   auto found =
                                       friend_join_target(c.services().config.values, a.value);
                                   return found ? Json(*found) : Json(nullptr);
                                 }),
  };
}

}  // namespace ping
