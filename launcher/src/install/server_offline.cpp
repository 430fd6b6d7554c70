#include "launcher/src/install/server_offline.h"

#include "launcher/src/events/events.h"

namespace install {

void set_server_offline(ServerOfflineFlag& flag, const webshell::AppHandlePtr& app, bool offline) {
  flag.store(offline);
  // Before start-up has handed out the handle there is no page to tell; it
  // asks with `server_offline` once it loads.
  if (!app) return;
  events::emit(app, events::kServerOffline, offline);
}

}  // namespace install
