/*
 * Binds each updater command name to a call into the updater: app_version and update_check take
 * the update URL from the app's config, while update_check and update_install work on the same
 * Pending state.
 */
#include "launcher/src/updater/commands.h"

#include "launcher/src/updater/updater.h"

namespace updater {

namespace {

// The pending update lives as the app's own state from setup on.
template <class R>
base::Result<R> with_pending(command::Context& c,
                             const std::function<base::Result<R>(Pending&)>& f) {
  // Without this check a command that arrives before the state exists would dereference null; it
  // gets not_ready instead.
  auto pending = c.state<Pending>();
  if (!pending) return base::fail(workenv::not_ready());
  return f(*pending);
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("app_version",
           [](Context& c) -> base::Result<AppVersionInfo> {
             // Bypasses with_pending, so this answer does not depend on the pending state.
             return app_version(c.config().values.update_url);
           }),
      task("update_check",
           [](Context& c) {
             return with_pending<UpdateCheck>(
                 c, [&](Pending& p) { return update_check(c.config().values.update_url, p); });
           }),
      task("update_install",
           [](Context& c) {
             return with_pending<events::Nothing>(
                 c, [&](Pending& p) { return update_install(c.app(), p); });
           }),
  };
}

}  // namespace updater
