/*
 * Connects the page's website-link commands to the functions that do the work, handing them the
 * configuration, HTTP client and secret store from the call's Context. Create, poll and unlink
 * also need the app's one PendingLinkSlot, which with_pending looks up for them.
 */
#include "launcher/src/link/commands.h"

#include "launcher/src/link/link_commands.h"

namespace weblink {

namespace {

using command::Context;

namespace json = base::json;

struct CreateArgs {
  // Without a value link_create takes it as false, a link that is not added to an existing one.
  std::optional<bool> add;
  static const json::Table<CreateArgs>& table() {
    static const json::Table<CreateArgs> table{"CreateArgs",
                                               {json::field("add", &CreateArgs::add)}};
    return table;
  }
};

// Runs `body` with the app's pending link request.
template <class Body>
auto with_pending(Context& c, Body body) -> decltype(body(std::declval<PendingLinkSlot&>())) {
  auto pending = c.state<PendingLinkSlot>();
  // An app that holds no slot yet gives the page a not-ready error, and `body` does not run.
  if (!pending) return base::fail(workenv::not_ready());
  return body(*pending);
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  // link_status takes nothing from the Context, so it alone is marked stateless.
  return {
      stateless(task("link_status", [](Context&) { return link_status(); })),
      task("link_verify",
           [](Context& c) { return link_verify(c.config().values, c.http(), c.secrets()); }),
      task<CreateArgs>("link_create",
                       [](Context& c, const CreateArgs& a) {
                         return with_pending(c, [&](PendingLinkSlot& pending) {
                           return link_create(pending, c.config().values, c.http(), c.secrets(),
                                              a.add);
                         });
                       }),
      task("link_poll",
           [](Context& c) {
             return with_pending(c, [&](PendingLinkSlot& pending) {
               return link_poll(pending, c.config().values, c.http(), c.secrets());
             });
           }),
      task("link_unlink",
           [](Context& c) {
             return with_pending(c, [&](PendingLinkSlot& pending) {
               return link_unlink(pending, c.config().values, c.http(), c.secrets());
             });
           }),
  };
}

}  // namespace weblink
