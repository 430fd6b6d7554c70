#include "launcher/src/lib/handler.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/src/accounts/facade/accounts_commands.h"
#include "launcher/src/accounts/facade/status_commands.h"
#include "launcher/src/desktop/commands.h"
#include "launcher/src/hardware/commands.h"
#include "launcher/src/install/commands.h"
#include "launcher/src/java/commands.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/gallery_webhook.h"
#include "launcher/src/lib/window_commands.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/logupload/commands.h"
#include "launcher/src/settings/commands.h"
#include "launcher/src/skin/commands.h"
#include "launcher/src/storage/commands.h"
#include "launcher/src/updater/commands.h"

namespace tavenmoor_launcher_lib {

namespace {

using namespace command;

// The commands that belong to the application shell itself.
CommandList shell_commands() {
  auto window = [](std::string name, Reply (*body)(const webshell::AppHandlePtr&)) {
    return stateless(inline_command(std::move(name), {}, [body](Context& c) -> std::optional<Reply> {
      return body(c.app());
    }));
  };
  return {
      window("splash_done", splash_done),
      window("main_ready", main_ready),
      window("show_launcher", show_launcher),
      window("restart_app", restart_app),
      stateless(inline_command("gallery_set_webhook", {arg::text("url")},
                               [](Context& c) -> std::optional<Reply> {
                                 return gallery_set_webhook(c.args().text("url"));
                               })),
  };
}

// Sign-in, the stored accounts and the website link.
CommandList account_commands() {
  return {
      task("current_profile", {}, [](Context& c) -> std::optional<Reply> {
        return auth::ms::current_profile(c.services().config.config, c.services().http_client);
      }),
      stateless(task("link_status", {}, [](Context&) -> std::optional<Reply> {
        return weblink::link_status();
      })),
      task("link_verify", {}, [](Context& c) -> std::optional<Reply> {
        return weblink::link_verify(c.services().config.config, c.services().http_client);
      }),
      task("link_create", {arg::opt_bool("add")}, [](Context& c) -> std::optional<Reply> {
        return weblink::link_create(c.services().config.config, c.services().http_client,
                                    c.args().opt_bool("add"));
      }),
      task("link_poll", {}, [](Context& c) -> std::optional<Reply> {
        return weblink::link_poll(c.services().config.config, c.services().http_client);
      }),
      task("link_unlink", {}, [](Context& c) -> std::optional<Reply> {
        return weblink::link_unlink(c.services().config.config, c.services().http_client);
      }),
      task("browser_login", {}, [](Context& c) -> std::optional<Reply> {
        auto state = app_state(c.app());
        if (!state) return Reply(std::unexpected(std::string(kNoStateText)));
        return auth::ms::browser_login(sign_in_context(c.app(), *state));
      }),
      task("ms_status", {}, [](Context& c) -> std::optional<Reply> {
        return auth::ms::ms_status(c.services().config.config, c.services().http_client);
      }),
      stateless(task("logout", {}, [](Context&) -> std::optional<Reply> { return auth::ms::logout(); })),
      task("accounts_list", {}, [](Context& c) -> std::optional<Reply> {
        return accounts::accounts_list(c.services().config.config, c.services().http_client);
      }),
      task("accounts_set_active", {arg::text("uuid")}, [](Context& c) -> std::optional<Reply> {
        return accounts::accounts_set_active(c.services().config.config, c.services().http_client,
                                             c.args().text("uuid"));
      }),
      task("accounts_remove", {arg::text("uuid")}, [](Context& c) -> std::optional<Reply> {
        return accounts::accounts_remove(c.services().config.config, c.services().http_client,
                                         c.args().text("uuid"));
      }),
      task("start_state", {}, [](Context& c) -> std::optional<Reply> {
        return auth::ms::start_state(c.services().config.config, c.services().http_client);
      }),
  };
}

const Registry& registry() {
  static const Registry* r = [] {
    auto made = Registry::create({
        shell_commands(),
        account_commands(),
        settings::commands(),
        hardware::commands(),
        storage::commands(),
        desktop::commands(),
        logupload::commands(),
        updater::commands(),
        java::commands(),
        skin::commands(),
        install::commands(),
    });
    if (!made) {
      // A programming error that every test run shows at once.
      std::fprintf(stderr, "command table: %s\n", made.error().c_str());
      std::abort();
    }
    return new Registry(std::move(*made));
  }();
  return *r;
}

}  // namespace

bool handle_invoke(const webshell::AppHandlePtr& app, webshell::InvokeCall call) {
  return registry().dispatch(app, std::move(call));
}

std::vector<CommandInfo> command_table() {
  std::vector<CommandInfo> out;
  for (const auto& [name, c] : registry().commands()) out.push_back({name, c.run == Run::Inline});
  return out;
}

webshell::Json command_surface() { return registry().describe(); }

}  // namespace tavenmoor_launcher_lib
