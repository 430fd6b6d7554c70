/*
 * Shows the main window once two page signals have arrived, in either order, and puts up a tray
 * icon whose menu reopens that window or quits. The returned handler owns the state: one flag per
 * signal, shared by its copies. The tray menu reads no flag, so "Openen" can bring up "main"
 * before the hand-over.
 */
#include "launcher/src/lib/context_start.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "launcher/src/lib/context.h"

namespace tavenmoor_launcher_lib {

void reveal_main(const webshell::AppHandlePtr& app) {
  app->show("main");
  app->focus("main");
  app->close("splash");
}

webshell::InvokeHandler basic_invoke_handler() {
  struct Flags {
    std::atomic<bool> splash_done{false};
    std::atomic<bool> main_ready{false};
  };
  auto flags = std::make_shared<Flags>();
  return [flags](const webshell::AppHandlePtr& app, webshell::InvokeCall call) {
    std::atomic<bool>* mine = nullptr;
    std::atomic<bool>* other = nullptr;
    if (call.command == "splash_done") {
      mine = &flags->splash_done;
      other = &flags->main_ready;
    } else if (call.command == "main_ready") {
      mine = &flags->main_ready;
      other = &flags->splash_done;
    } else {
      return false;
    }
    // Our own flag is set before the other is read, so of two signals arriving at once at least
    // one sees both set. Read first, each could miss the other and "main" would stay hidden.
    mine->exchange(true);
    if (other->load()) reveal_main(app);
    call.respond.resolve(nullptr);
    return true;
  };
}

void basic_setup(const webshell::AppHandlePtr& app) {
  webshell::TraySpec tray;
  tray.id = "main";
  tray.tooltip = std::string(kDisplayName);
  tray.items = {{"open", "Openen"}, {"quit", "Afsluiten"}};
  tray.on_menu = [](const webshell::AppHandlePtr& a, const std::string& id) {
    if (id == "open") {
      a->show("main");
      a->unminimize("main");
      a->focus("main");
    } else if (id == "quit") {
      if (!a->exit(0)) a->exit_now(0);
    }
  };
  if (auto made = app->create_tray(std::move(tray)); !made) {
    std::fprintf(stderr, "systeemvak-icoon mislukt: %s\n", made.error().c_str());
  }
}

}  // namespace tavenmoor_launcher_lib
