#include "launcher/src/signin/commands.h"

#include "launcher/src/link/link_commands.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/signin/status_commands.h"

namespace signin {

namespace {

using UuidArgs = command::Text<"uuid">;

// Tells the page that the Microsoft sign-in ran out during this call.
ExpiredReport report_expiry(command::Context& c) {
  return [&c] { c.emit(command::events::kSignInExpired, {}); };
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("start_state",
           [](Context& c) {
             return signin::start_state(c.config().values, c.http(), c.endpoints(),
                                        report_expiry(c));
           }),
      task("ms_status",
           [](Context& c) {
             return signin::ms_status(c.config().values, c.http(), c.endpoints(), report_expiry(c));
           }),
      task("current_profile",
           [](Context& c) {
             return signin::current_profile(c.config().values, c.settings(), c.http(),
                                            c.endpoints());
           }),
      stateless(task("logout", [](Context&) { return signin::logout(); })),
      task("accounts_list",
           [](Context& c) { return accounts_list(c.config().values, c.settings(), c.http()); }),
      task<UuidArgs>("accounts_set_active",
                     [](Context& c, const UuidArgs& a) {
                       return accounts_set_active(c.config().values, c.settings(), c.http(),
                                                  a.value);
                     }),
      task<UuidArgs>(
          "accounts_remove",
          [](Context& c, const UuidArgs& a) -> base::Result<std::vector<Account>> {
            auto pending = c.state<weblink::PendingLinkSlot>();
            if (!pending) {
              return base::fail(base::ErrorKind::busy, std::string(command::kNoStateText));
            }
            return accounts_remove(*pending, c.config().values, c.settings(), c.http(), a.value);
          }),
  };
}

}  // namespace signin
