#include "launcher/src/link/commands.h"

#include "launcher/src/link/link_commands.h"

namespace weblink {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(
          task("link_status", {}, [](Context&) -> std::optional<Reply> { return link_status(); })),
      task("link_verify", {},
           [](Context& c) -> std::optional<Reply> {
             return link_verify(c.services().config.config, c.services().http_client);
           }),
      task("link_create", {arg::opt_bool("add")},
           [](Context& c) -> std::optional<Reply> {
             return link_create(c.services().config.config, c.services().http_client,
                                c.args().opt_bool("add"));
           }),
      task("link_poll", {},
           [](Context& c) -> std::optional<Reply> {
             return link_poll(c.services().config.config, c.services().http_client);
           }),
      task("link_unlink", {},
           [](Context& c) -> std::optional<Reply> {
             return link_unlink(c.services().config.config, c.services().http_client);
           }),
  };
}

}  // namespace weblink
