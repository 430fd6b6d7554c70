#include "launcher/src/signin/commands.h"

#include "launcher/src/link/link_commands.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/signin/status_commands.h"

namespace signin {

namespace {

using UuidArgs = command::Text<"uuid">;

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("start_state",
           [](Context& c) -> std::optional<Reply> {
             return signin::start_state(c.services().config.values, c.services().http_client,
                                        c.endpoints());
           }),
      task("ms_status",
           [](Context& c) -> std::optional<Reply> {
             return signin::ms_status(c.services().config.values, c.services().http_client,
                                      c.endpoints());
           }),
      task("current_profile",
           [](Context& c) -> std::optional<Reply> {
             return signin::current_profile(c.services().config.values, c.services().http_client,
                                            c.endpoints());
           }),
      stateless(task("logout", [](Context&) -> std::optional<Reply> { return signin::logout(); })),
      task("accounts_list",
           [](Context& c) -> std::optional<Reply> {
             return accounts_list(c.services().config.values, c.services().http_client);
           }),
      task<UuidArgs>("accounts_set_active",
                     [](Context& c, const UuidArgs& a) -> std::optional<Reply> {
                       return accounts_set_active(c.services().config.values,
                                                  c.services().http_client, a.value);
                     }),
      task<UuidArgs>("accounts_remove",
                     [](Context& c, const UuidArgs& a) -> std::optional<Reply> {
                       auto pending = c.state<weblink::PendingLinkSlot>();
                       if (!pending)
                         return Reply(base::fail(base::ErrorKind::busy, std::string(kNoStateText)));
                       return accounts_remove(*pending, c.services().config.values,
                                              c.services().http_client, a.value);
                     }),
  };
}

}  // namespace signin
