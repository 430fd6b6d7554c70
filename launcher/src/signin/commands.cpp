/*
 * Builds the table of sign-in and account commands that the page can call. The tasks are thin
 * adapters: they take what they need from the Context, such as the HTTP client, endpoints and
 * clock, and pass it to the function that does the work. Commands that need the account store look
 * it up in the app's state first, and a failed lookup becomes their answer before any work starts.
 * start_state and ms_status also pass on a callback that reports an expired sign-in.
 */
#include "launcher/src/signin/commands.h"

#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/signin/status_commands.h"

namespace signin {

namespace {

using UuidArgs = command::Text<"uuid">;

// Tells the page that the Microsoft sign-in ran out during this call.
ExpiredReport report_expiry(command::Context& c) {
  // The lambda holds c by reference, so it may run only while this command's Context is alive and
  // must not be kept for later.
  return [&c] { c.emit(events::kSignInExpired, {}); };
}

// A piece of the app's state these commands work on. Error: kNoStateText
// before start-up has registered it.
template <class T>
base::Result<std::shared_ptr<T>> app_part(const command::Context& c) {
  auto part = c.state<T>();
  if (!part) return base::fail(workenv::not_ready());
  return part;
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  using accounts::AccountStore;
  return {
      task("start_state",
           [](Context& c) -> base::Result<StartState> {
             TM_ASSIGN_OR_RETURN(auto store, app_part<AccountStore>(c));
             return signin::start_state(c.config().values, c.http(), c.endpoints(), *store,
                                        c.clock(), report_expiry(c));
           }),
      task("ms_status",
           [](Context& c) -> base::Result<OrNull<auth::MsStatus>> {
             TM_ASSIGN_OR_RETURN(auto store, app_part<AccountStore>(c));
             return signin::ms_status(c.config().values, c.http(), c.endpoints(), *store, c.clock(),
                                      report_expiry(c));
           }),
      task("current_profile",
           [](Context& c) {
             // There is no app_part lookup here, so this command does not depend on the account
             // store being registered.
             return signin::current_profile(c.config().values, c.settings(), c.http(),
                                            c.endpoints(), c.secrets(), c.clock());
           }),
      stateless(task("logout",
                     [](Context& c) -> base::Result<events::Nothing> {
                       TM_ASSIGN_OR_RETURN(auto store, app_part<AccountStore>(c));
                       return signin::logout(*store);
                     })),
      task("accounts_list",
           [](Context& c) {
             return accounts_list(c.config().values, c.settings(), c.http(), c.secrets());
           }),
      task<UuidArgs>("accounts_set_active",
                     [](Context& c, const UuidArgs& a) -> base::Result<std::vector<Account>> {
                       TM_ASSIGN_OR_RETURN(auto store, app_part<AccountStore>(c));
                       return accounts_set_active(*store, c.config().values, c.settings(), c.http(),
                                                  a.value);
                     }),
      task<UuidArgs>("accounts_remove",
                     [](Context& c, const UuidArgs& a) -> base::Result<std::vector<Account>> {
                       // Both parts are looked up before accounts_remove runs, so if either is
                       // absent the command fails with nothing removed.
                       TM_ASSIGN_OR_RETURN(auto pending, app_part<weblink::PendingLinkSlot>(c));
                       TM_ASSIGN_OR_RETURN(auto store, app_part<AccountStore>(c));
                       return accounts_remove(*pending, *store, c.config().values, c.settings(),
                                              c.http(), a.value);
                     }),
  };
}

}  // namespace signin
