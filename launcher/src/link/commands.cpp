#include "launcher/src/link/commands.h"

#include "launcher/src/link/link_commands.h"

namespace weblink {

namespace {

namespace json = base::json;

struct CreateArgs {
  std::optional<bool> add;
  static const json::Table<CreateArgs>& table() {
    static const json::Table<CreateArgs> table{"CreateArgs",
                                               {json::field("add", &CreateArgs::add)}};
    return table;
  }
};

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      stateless(
          task("link_status", [](Context&) -> std::optional<Reply> { return link_status(); })),
      task("link_verify",
           [](Context& c) -> std::optional<Reply> {
             return link_verify(c.services().config.config, c.services().http_client);
           }),
      task<CreateArgs>("link_create",
                       [](Context& c, const CreateArgs& a) -> std::optional<Reply> {
                         return link_create(c.services().config.config, c.services().http_client,
                                            a.add);
                       }),
      task("link_poll",
           [](Context& c) -> std::optional<Reply> {
             return link_poll(c.services().config.config, c.services().http_client);
           }),
      task("link_unlink",
           [](Context& c) -> std::optional<Reply> {
             return link_unlink(c.services().config.config, c.services().http_client);
           }),
  };
}

}  // namespace weblink
