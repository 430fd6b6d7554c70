#include "launcher/src/lib/handler.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/clock/clock.h"
#include "launcher/src/community/commands.h"
#include "launcher/src/desktop/commands.h"
#include "launcher/src/gallery/commands.h"
#include "launcher/src/game/commands.h"
#include "launcher/src/gamedir_move/commands.h"
#include "launcher/src/hardware/commands.h"
#include "launcher/src/install/commands.h"
#include "launcher/src/java/commands.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/window_commands.h"
#include "launcher/src/link/commands.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/logupload/commands.h"
#include "launcher/src/modrinth/commands.h"
#include "launcher/src/official/commands.h"
#include "launcher/src/ping/commands.h"
#include "launcher/src/play/commands.h"
#include "launcher/src/settings/commands.h"
#include "launcher/src/signin/commands.h"
#include "launcher/src/signin/status_commands.h"
#include "launcher/src/skin/commands.h"
#include "launcher/src/social/commands.h"
#include "launcher/src/storage/commands.h"
#include "launcher/src/store/commands.h"
#include "launcher/src/updater/commands.h"

namespace lib {

namespace {

using namespace command;

// The commands that belong to the application shell itself.
CommandList shell_commands() {
  auto window = [](std::string name, base::Result<void> (*body)(const webshell::AppHandlePtr&)) {
    return stateless(inline_command(
        std::move(name), [body](Context& c) -> base::Result<void> { return body(c.app()); }));
  };
  auto signal = [](std::string name, base::Result<void> (*body)(const webshell::AppHandlePtr&,
                                                                std::uint32_t page_load)) {
    return stateless(inline_command(std::move(name), [body](Context& c) -> base::Result<void> {
      return body(c.app(), c.call().page_load);
    }));
  };
  return {
      signal("splash_done", splash_done),
      signal("main_ready", main_ready),
      window("show_launcher", show_launcher),
      window("restart_app", restart_app),
  };
}

// The browser sign-in opens the application's own sign-in window.
CommandList sign_in_commands() {
  return {
      task("browser_login",
           [](Context& c) -> base::Result<auth::MsStatus> {
             auto state = app_state(c.app());
             if (!state) return base::fail(workenv::not_ready());
             return signin::browser_login(sign_in_context(c.app(), *state));
           }),
  };
}

const CommandTable& table() {
  static const CommandTable* r = [] {
    auto made = CommandTable::create(
        {
            shell_commands(),      sign_in_commands(),       signin::commands(),
            weblink::commands(),   settings::commands(),     hardware::commands(),
            storage::commands(),   store::commands(),        desktop::commands(),
            logupload::commands(), updater::commands(),      java::commands(),
            skin::commands(),      install::commands(),      modrinth::commands(),
            gallery::commands(),   gamedir_move::commands(), ping::commands(),
            community::commands(), social::commands(),       game::commands(),
            official::commands(),  play::commands(),
        },
        base::shared_system_clock(), [](std::string_view line) { logs::log_line(line); });
    if (!made) {
      // A programming error that every test run shows at once.
      std::fprintf(stderr, "command table: %s\n", made.error().text().c_str());
      std::abort();
    }
    return new CommandTable(std::move(*made));
  }();
  return *r;
}

}  // namespace

bool handle_invoke(const webshell::AppHandlePtr& app, webshell::InvokeCall call) {
  return table().dispatch(app, std::move(call));
}

std::vector<CommandInfo> command_table() {
  std::vector<CommandInfo> out;
  for (const auto& [name, c] : table().commands()) out.push_back({name, c.run == Run::Inline});
  return out;
}

webshell::Json command_surface() { return table().describe(); }

}  // namespace lib
