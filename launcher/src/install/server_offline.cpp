#include "launcher/src/install/server_offline.h"

#include "launcher/src/command/events.h"

namespace install {

void set_server_offline(ServerOfflineFlag& flag, const webshell::AppHandlePtr& app, bool offline) {
  flag.store(offline);
  // Before start-up has handed out the handle there is no page to tell; it
  // asks with `server_offline` once it loads.
  if (!app) return;
  command::events::emit(app, command::events::kServerOffline, offline);
}

}  // namespace install
