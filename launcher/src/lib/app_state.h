#pragma once

// The one shared application state, the process-wide window flags, the setup
// hook that runs once the windows exist, the splash-to-main hand-over, the
// tray and what a second start of the launcher asks of the running one.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/http/http_client.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/command/command.h"
#include "launcher/src/config/config.h"
#include "launcher/src/events/events.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/signin/ms/login_relay.h"
#include "webshell/app_handle.h"

namespace lib {

// Set once; later sets are ignored.
class AppHandleCell {
 public:
  bool set(webshell::AppHandlePtr app) {
    std::lock_guard lock(mutex_);
    if (app_) return false;
    app_ = std::move(app);
    return true;
  }
  webshell::AppHandlePtr get() const {
    std::lock_guard lock(mutex_);
    return app_;
  }

 private:
  mutable std::mutex mutex_;
  webshell::AppHandlePtr app_;
};

// Registered with the app during setup and never replaced. Its shared part
// (configuration, HTTP client, locks) is what every command sees as
// command::Shared; feature modules keep their own state as managed values.
//
// The shared part gets the game-folder resolver of `gamedir` and the
// endpoint table in force at construction.
struct AppState : command::Shared {
  AppState(config::LoadedConfig loaded, http::Client client,
           std::shared_ptr<const base::Clock> clock, auth::SecretStore secrets);

  install::PrefetchStatusCell prefetch;
  AppHandleCell app_handle;
  install::ServerOfflineFlag server_offline_flag;

  // Set while the launcher only signs in for the game client: no launcher
  // window is shown and background downloads stay off. A normal second
  // start clears it.
  std::atomic<bool> login_only{false};
  // The two page signals of the splash-to-main hand-over, and whether the
  // main window has been revealed since.
  std::atomic<bool> splash_done{false};
  std::atomic<bool> main_ready{false};
  std::atomic<bool> revealed{false};
};

// What start-up hands to the setup hook.
struct StartupData {
  config::LoadedConfig config;
  std::optional<signin::ms::LoginRequest> login_request;
  http::Client http_client;
  // The one time source of the commands and the launcher's own work: the
  // system clock at start-up, a test's manual clock. Never null.
  std::shared_ptr<const base::Clock> clock;
  // The credential store of the launcher's secrets: the user's keyring, a
  // test's own store.
  auth::SecretStore secrets;
  bool play_after_start = false;
  // The main window is revealed this long after setup in any case.
  std::chrono::milliseconds splash_fallback = std::chrono::seconds(45);
  // The arguments a restart passes on (the one-shot switches left out).
  std::vector<std::string> restart_args;
  // How long the login-only start's relay waits for the game client's answer.
  std::chrono::milliseconds client_reply_limit = signin::ms::kClientReplyLimit;
  // The children the process had when it began (a restart leaves the game
  // the earlier run watched a child of ours): a game among them is watched
  // again, the others are collected when they end.
  std::vector<pid_t> inherited_children;
  // What the outside services last did: `http_client` tells it (its options'
  // service watch, when the root set one); setup hands it the app.
  std::shared_ptr<ServiceStates> service_states = std::make_shared<ServiceStates>();
};

// The setup hook: tray, AppState (login_only when the start asked to sign in
// for the game client), the splash fallback (a timer of the async runtime),
// the game of an earlier run watched again, and the delayed play or the client login relay when the
// start asked for them. Never fails.
void setup_app(const webshell::AppHandlePtr& app, StartupData data);

// The registered AppState, or null before setup.
std::shared_ptr<AppState> app_state(const webshell::AppHandlePtr& app);

// Shows and focuses "main" and closes "splash", unless the state's
// login_only is set.
void reveal_main_window(const webshell::AppHandlePtr& app);

// The launcher's first appearance, once both pages have signalled (or their
// time has run out): reveal_main_window, except that a game started before
// then (a "--play" start) keeps the window where it put it; the splash goes.
void reveal_after_start(const webshell::AppHandlePtr& app);

// Starts the game in the background after a handed-over session, 3 s later
// unless a start runs by then.
void start_play_from_args(const webshell::AppHandlePtr& app);

// The tray's "Openen" and "Afsluiten".
void on_tray_menu(const webshell::AppHandlePtr& app, const std::string& item_id);

// A second start handed its arguments (program path first) to us.
void on_second_instance(const webshell::AppHandlePtr& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// The SignInContext of the Microsoft sign-in for this app.
signin::ms::SignInContext sign_in_context(const webshell::AppHandlePtr& app, const AppState& state);

// The process's arguments without the switches that only make sense once:
// "--import-session", "--play", "--login", and "--reply" and "--nonce"
// with the value that follows each.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args);

}  // namespace lib
