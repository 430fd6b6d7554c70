#include "launcher/src/updater/commands.h"

#include "launcher/src/updater/updater.h"

namespace updater {

namespace {

// The pending update lives as the app's own state from setup on.
std::optional<command::Reply> with_pending(command::Context& c,
                                           const std::function<command::Reply(Pending&)>& f) {
  auto pending = c.state<Pending>();
  if (!pending) {
    return command::Reply(base::fail(base::ErrorKind::busy, std::string(command::kNoStateText)));
  }
  return f(*pending);
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("app_version",
           [](Context& c) -> std::optional<Reply> {
             return app_version(c.services().config.values.update_url);
           }),
      task("update_check",
           [](Context& c) {
             return with_pending(c, [&](Pending& p) {
               return update_check(c.services().config.values.update_url, p);
             });
           }),
      task("update_install",
           [](Context& c) {
             return with_pending(c, [&](Pending& p) { return update_install(c.app(), p); });
           }),
  };
}

}  // namespace updater
