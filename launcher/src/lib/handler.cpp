#include "launcher/src/lib/handler.h"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/async/runtime.h"
#include "launcher/src/accounts/accounts_commands.h"
#include "launcher/src/auth/ms/status_commands.h"
#include "launcher/src/desktop/desktop_commands.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/hardware/hardware.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/call_args.h"
#include "launcher/src/lib/context.h"
#include "launcher/src/lib/gallery_webhook.h"
#include "launcher/src/lib/window_commands.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/logupload/log_upload.h"
#include "launcher/src/ping/server_offline.h"
#include "launcher/src/settings/settings_commands.h"
#include "launcher/src/skin/skin.h"
#include "launcher/src/storage/storage.h"
#include "launcher/src/updater/updater.h"

namespace tavenmoor_launcher_lib {

namespace {

using webshell::AppHandlePtr;
using webshell::InvokeCall;
using Reply = std::expected<Json, std::string>;
// nullopt: the body answers the call itself (later, or never on a restart).
using Body = std::function<std::optional<Reply>(const AppHandlePtr&, const InvokeCall&)>;

struct Entry {
  bool inline_command = false;
  Body body;
};

inline constexpr std::string_view kNoStateText = "De launcher is nog niet klaar met starten.";

// Runs `f` with the registered AppState.
template <class F>
std::optional<Reply> with_state(const AppHandlePtr& app, F&& f) {
  auto state = app_state(app);
  if (!state) return Reply(std::unexpected(std::string(kNoStateText)));
  return Reply(f(*state));
}

// A command without arguments that needs only AppState.
template <class F>
Body stateful(F f) {
  return [f](const AppHandlePtr& app, const InvokeCall&) { return with_state(app, f); };
}

// A command without arguments and without state.
template <class F>
Body plain(F f) {
  return [f](const AppHandlePtr&, const InvokeCall&) -> std::optional<Reply> { return Reply(f()); };
}

// A command with one text argument `key`.
template <class F>
Body with_text(std::string key, F f) {
  return [key, f](const AppHandlePtr& app, const InvokeCall& call) -> std::optional<Reply> {
    auto value = CallArgs(call).text(key);
    if (!value) return Reply(std::unexpected(value.error()));
    return Reply(f(app, *value));
  };
}

std::optional<Reply> with_pending(const AppHandlePtr& app,
                                  const std::function<Reply(const AppState&, updater::Pending&)>& f) {
  auto state = app_state(app);
  auto pending = app->state<updater::Pending>();
  if (!state || !pending) return Reply(std::unexpected(std::string(kNoStateText)));
  return f(*state, *pending);
}

std::map<std::string, Entry, std::less<>> build_table() {
  std::map<std::string, Entry, std::less<>> t;
  auto task = [&t](std::string name, Body body) { t[std::move(name)] = {false, std::move(body)}; };
  auto inl = [&t](std::string name, Body body) { t[std::move(name)] = {true, std::move(body)}; };

  // --- settings, system, storage, folders, logs ---
  task("get_settings", plain([] { return settings::get_settings(); }));
  task("save_settings", [](const AppHandlePtr&, const InvokeCall& call) -> std::optional<Reply> {
    auto s = CallArgs(call).record<settings::Settings>("settings", settings::settings_argument);
    if (!s) return Reply(std::unexpected(s.error()));
    return settings::save_settings(std::move(*s));
  });
  task("system_info", plain([] { return hardware::system_info(); }));
  task("storage_info", plain([] { return storage::storage_info(); }));
  task("clear_cache", plain([] { return storage::clear_cache(); }));
  task("app_info", stateful([](const AppState& s) { return desktop::app_info(s.config.config); }));
  task("open_url", with_text("url", [](const AppHandlePtr&, const std::string& url) {
         return desktop::open_url(url);
       }));
  task("open_dir", with_text("which", [](const AppHandlePtr&, const std::string& which) {
         return desktop::open_dir(which);
       }));
  task("open_logs", with_text("kind", [](const AppHandlePtr&, const std::string& kind) {
         return desktop::open_logs(kind);
       }));
  inl("pick_folder", [](const AppHandlePtr& app, const InvokeCall& call) -> std::optional<Reply> {
    auto title = CallArgs(call).text("title");
    if (!title) return Reply(std::unexpected(title.error()));
    auto respond = call.respond;
    desktop::pick_folder(app, call.window, std::move(*title),
                         [respond](Reply reply) { respond.answer(reply); });
    return std::nullopt;
  });
  task("upload_log", stateful([](const AppState& s) {
         return logupload::upload_log(s.config.config, s.http_client, kVersion);
       }));

  // --- application shell ---
  task("app_version", stateful([](const AppState& s) {
         return updater::app_version(s.config.config.updateUrl);
       }));
  task("update_check", [](const AppHandlePtr& app, const InvokeCall&) {
    return with_pending(app, [](const AppState& s, updater::Pending& p) {
      return updater::update_check(s.config.config.updateUrl, p);
    });
  });
  task("update_install", [](const AppHandlePtr& app, const InvokeCall&) {
    return with_pending(app, [app](const AppState&, updater::Pending& p) {
      return updater::update_install(app, p);
    });
  });
  inl("restart_app", [](const AppHandlePtr& app, const InvokeCall&) -> std::optional<Reply> {
    return restart_app(app);
  });
  inl("splash_done", [](const AppHandlePtr& app, const InvokeCall&) -> std::optional<Reply> {
    return splash_done(app);
  });
  inl("main_ready", [](const AppHandlePtr& app, const InvokeCall&) -> std::optional<Reply> {
    return main_ready(app);
  });
  inl("show_launcher", [](const AppHandlePtr& app, const InvokeCall&) -> std::optional<Reply> {
    return show_launcher(app);
  });
  inl("prefetch_status",
      stateful([](const AppState& s) { return install::prefetch_status(s.prefetch); }));
  inl("gallery_set_webhook", with_text("url", [](const AppHandlePtr&, const std::string& url) {
        return gallery_set_webhook(url);
      }));

  // --- sign-in, accounts, website link ---
  task("current_profile", stateful([](const AppState& s) {
         return auth::ms::current_profile(s.config.config, s.http_client);
       }));
  task("link_status", plain([] { return weblink::link_status(); }));
  task("link_verify", stateful([](const AppState& s) {
         return weblink::link_verify(s.config.config, s.http_client);
       }));
  task("link_create", [](const AppHandlePtr& app, const InvokeCall& call) -> std::optional<Reply> {
    auto add = CallArgs(call).optional_bool("add");
    if (!add) return Reply(std::unexpected(add.error()));
    return with_state(app, [&](const AppState& s) {
      return weblink::link_create(s.config.config, s.http_client, *add);
    });
  });
  task("link_poll", stateful([](const AppState& s) {
         return weblink::link_poll(s.config.config, s.http_client);
       }));
  task("link_unlink", stateful([](const AppState& s) {
         return weblink::link_unlink(s.config.config, s.http_client);
       }));
  task("browser_login", [](const AppHandlePtr& app, const InvokeCall&) {
    return with_state(app, [&](const AppState& s) {
      return auth::ms::browser_login(sign_in_context(app, s));
    });
  });
  task("ms_status", stateful([](const AppState& s) {
         return auth::ms::ms_status(s.config.config, s.http_client);
       }));
  task("logout", plain([] { return auth::ms::logout(); }));
  task("accounts_list", stateful([](const AppState& s) {
         return accounts::accounts_list(s.config.config, s.http_client);
       }));
  task("accounts_set_active", with_text("uuid", [](const AppHandlePtr& app, const std::string& uuid) {
         auto s = app_state(app);
         if (!s) return Reply(std::unexpected(std::string(kNoStateText)));
         return accounts::accounts_set_active(s->config.config, s->http_client, uuid);
       }));
  task("accounts_remove", with_text("uuid", [](const AppHandlePtr& app, const std::string& uuid) {
         auto s = app_state(app);
         if (!s) return Reply(std::unexpected(std::string(kNoStateText)));
         return accounts::accounts_remove(s->config.config, s->http_client, uuid);
       }));
  task("start_state", stateful([](const AppState& s) {
         return auth::ms::start_state(s.config.config, s.http_client);
       }));

  // --- Java runtime ---
  task("download_java", [](const AppHandlePtr& app, const InvokeCall&) {
    return with_state(app, [&](const AppState& s) {
      return java::download_java(s.http_client, [app](std::string_view event, const Json& payload) {
        app->emit(event, payload);
      });
    });
  });

  // --- skins ---
  task("skin_of", with_text("name", [](const AppHandlePtr& app, const std::string& name) {
         auto s = app_state(app);
         if (!s) return Reply(std::unexpected(std::string(kNoStateText)));
         return skin::skin_of(s->http_client, name);
       }));

  // --- server status ---
  inl("server_offline",
      stateful([](const AppState& s) { return ping::server_offline(s.server_offline_flag); }));
  return t;
}

const std::map<std::string, Entry, std::less<>>& table() {
  static const auto* t = new std::map<std::string, Entry, std::less<>>(build_table());
  return *t;
}

// Runs the body and answers, unless the body answers by itself.
void run(const Entry& entry, const AppHandlePtr& app, const InvokeCall& call) {
  try {
    if (auto reply = entry.body(app, call)) call.respond.answer(*reply);
  } catch (const std::exception& e) {
    call.respond.reject(e.what());
  }
}

}  // namespace

bool handle_invoke(const AppHandlePtr& app, InvokeCall call) {
  const std::size_t n = call.command.size();
  if (n < 4 || n > 22) return false;
  auto it = table().find(call.command);
  if (it == table().end()) return false;
  const Entry& entry = it->second;
  if (entry.inline_command) {
    run(entry, app, call);
  } else {
    async::Runtime::shared().spawn(
        [&entry, app, call = std::move(call)] { run(entry, app, call); });
  }
  return true;
}

std::vector<CommandInfo> command_table() {
  std::vector<CommandInfo> out;
  for (const auto& [name, entry] : table()) out.push_back({name, entry.inline_command});
  return out;
}

}  // namespace tavenmoor_launcher_lib
