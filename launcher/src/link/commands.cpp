#include "launcher/src/link/commands.h"

#include "launcher/src/link/link_commands.h"

namespace weblink {

namespace {

using command::Context;
using command::Reply;

// A command that works with the pending link request of the app.
command::Handler with_pending(Reply (*body)(Context&, PendingLinkSlot&)) {
  return [body](Context& c) -> std::optional<Reply> {
    auto pending = c.state<PendingLinkSlot>();
    if (!pending)
      return Reply(base::fail(base::ErrorKind::busy, std::string(command::kNoStateText)));
    return body(c, *pending);
  };
}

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
             return link_verify(c.services().config.values, c.services().http_client);
           }),
      task<CreateArgs>("link_create",
                       [](Context& c, const CreateArgs& a) -> std::optional<Reply> {
                         auto pending = c.state<PendingLinkSlot>();
                         if (!pending)
                           return Reply(base::fail(base::ErrorKind::busy,
                                                   std::string(command::kNoStateText)));
                         return link_create(*pending, c.services().config.values,
                                            c.services().http_client, a.add);
                       }),
      task("link_poll", with_pending([](Context& c, PendingLinkSlot& pending) -> Reply {
             return link_poll(pending, c.services().config.values, c.services().http_client);
           })),
      task("link_unlink", with_pending([](Context& c, PendingLinkSlot& pending) -> Reply {
             return link_unlink(pending, c.services().config.values, c.services().http_client);
           })),
  };
}

}  // namespace weblink
