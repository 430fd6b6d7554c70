/*
 * Builds the launcher's shared state, registers it with the app and decides when the windows
 * appear. setup_app must come first: the other functions find AppState and the feature states
 * through the app handle, and most do nothing useful without them. The fallback timer, the sign-in
 * and a second start reveal the main window through one function, which login_only blocks while
 * the process only signs in for the game client. Delayed and blocking work runs on the async
 * runtime and looks the state up again when it runs.
 */
#include "launcher/src/lib/app_state.h"

#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/install/install_lock.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/lib/context.h"
#include "launcher/src/lib/root.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/modrinth/managed_mods.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/store/cosmetics_store.h"

namespace lib {

namespace {

// Compares whole arguments in exact case, so "--import-session=x" and "--PLAY" match neither
// switch.
bool has_arg(const std::vector<std::string>& args, std::string_view wanted) {
  for (const auto& a : args) {
    if (a == wanted) return true;
  }
  return false;
}

void create_tray(const webshell::AppHandlePtr& app) {
  webshell::TrayConfig tray;
  tray.id = "main";
  tray.tooltip = std::string(kDisplayName);
  // The first string of each pair is the id that on_tray_menu compares, the second the label
  // shown; a changed id must change there too.
  tray.items = {{"open", "Openen"}, {"quit", "Afsluiten"}};
  tray.on_menu = on_tray_menu;
  // A desktop without a tray costs only the icon: the error is logged and setup goes on.
  if (auto made = app->create_tray(std::move(tray)); !made) {
    logs::log_line("systeemvak-icoon mislukt: " + made.error().text());
  }
}

// After `delay`, asks the UI thread to reveal the main window, whatever the
// page has signalled, so the launcher shows up even when a page never does.
void start_splash_fallback(const webshell::AppHandlePtr& app, std::chrono::milliseconds delay) {
  // The pending timer holds only a weak reference, so it doesn't keep the app alive. The handle is
  // locked again inside the posted task because the app may go between the timer firing and the UI
  // thread getting to it.
  std::weak_ptr<webshell::AppHandle> weak = app;
  async::Runtime::shared(Root::pass()).after(delay, [weak] {
    if (auto a = weak.lock()) {
      a->post([weak] {
        if (auto b = weak.lock()) reveal_after_start(b);
      });
    }
  });
}

}  // namespace

AppState::AppState(config::LoadedConfig loaded, http::Client client,
                   std::shared_ptr<const base::Clock> clock, auth::SecretStore secrets)
    : command::Shared(std::move(loaded), std::move(client), std::move(clock), std::move(secrets)) {
  // Both resolvers run anew at each call, while the endpoint table is fetched once, here.
  resolve_game_dir = [] { return gamedir::resolve_game_dir(Root::pass()); };
  game_dir_of = [](const settings_file::Settings& s) { return gamedir::resolve_game_dir(s); };
  endpoints = endpoints::get(Root::pass());
}

std::shared_ptr<AppState> app_state(const webshell::AppHandlePtr& app) {
  return app ? app->state<AppState>() : nullptr;
}

namespace {

// The children the process had when it began: after a restart, the game the
// earlier run watched is watched again, from the game folder the settings
// name now (on the blocking pool: it reads the process table).
void take_over_children(const webshell::AppHandlePtr& app, std::vector<pid_t> children) {
  auto state = app_state(app);
  if (!state) return;
  // Only the app handle and the child list travel to the pool; the state is looked up there again,
  // and without a state or a play environment the task ends early.
  state->runtime->spawn_blocking([app, children = std::move(children)] {
    auto state = app_state(app);
    if (!state) return;
    auto env = play::play_env(app, state->work_env());
    if (!env) return;
    game::take_over_children(app, env->call.runtime, env->call.clock, env->shared.game, children,
                             paths::game_dirs(env->game_dir).working_dir, env->watch);
  });
}

}  // namespace

namespace {

// The splash goes; "main" is shown and focused when `show_main`.
void reveal(const webshell::AppHandlePtr& app, bool show_main) {
  auto state = app_state(app);
  // Returns before anything changes: under login_only the splash isn't closed either and
  // `revealed` stays false. A missing state doesn't block the reveal.
  if (state && state->login_only.load()) return;
  // Set even when `show_main` is false, so a window kept aside for a game still counts as
  // revealed.
  if (state) state->revealed = true;
  if (show_main && app->window_exists("main")) {
    app->show("main");
    app->focus("main");
  }
  // A repeated reveal finds no splash and only shows and focuses "main" again.
  if (app->window_exists("splash")) app->close("splash");
}

}  // namespace

void reveal_main_window(const webshell::AppHandlePtr& app) { reveal(app, true); }

void reveal_after_start(const webshell::AppHandlePtr& app) {
  auto mode = app->state<game::WindowMode>();
  // Without a registered WindowMode the window counts as not put aside and is shown.
  reveal(app, !mode || !mode->aside());
}

// The "--play" start: the play flow 3 s later, unless a start runs by then.
void start_play_from_args(const webshell::AppHandlePtr& app) {
  auto state = app_state(app);
  async::Runtime& runtime = state ? *state->runtime : async::Runtime::shared(Root::pass());
  runtime.after(std::chrono::seconds(3), [app, &runtime] {
    auto state = app_state(app);
    if (!state) return;
    if (auto env = play::play_env(app, state->work_env())) {
      install::InstallProgressReporter page(app, &env->shared.progress);
      play::play_in_background(*env, {&page, runtime.stop_token()});
    }
  });
}

signin::ms::SignInContext sign_in_context(const webshell::AppHandlePtr& app,
                                          const AppState& state) {
  signin::ms::SignInContext context{app,
                                    state.config.values.azure_client_id,
                                    state.http_client,
                                    state.endpoints,
                                    app->state<accounts::AccountStore>(),
                                    {},
                                    *state.clock};
  // The callback adds no owner of the app; once the app is gone, calling it does nothing.
  std::weak_ptr<webshell::AppHandle> weak = app;
  context.reveal_main_window = [weak] {
    if (auto a = weak.lock()) reveal_main_window(a);
  };
  return context;
}

void setup_app(const webshell::AppHandlePtr& app, StartupData data) {
  create_tray(app);
  start_splash_fallback(app, data.splash_fallback);

  // The remembered accounts, before the state that lets commands in.
  app->manage(std::make_shared<accounts::AccountStore>(data.secrets));
  auto state = std::make_shared<AppState>(data.config, data.http_client, data.clock, data.secrets);
  // Set before the state is registered, so whoever finds the state through the app already sees
  // the right mode.
  state->login_only = data.login_request.has_value();
  app->manage(state);
  command::register_shared(app, state);
  // The feature modules' own views of the state they share with start-up.
  app->manage(std::shared_ptr<install::PrefetchStatusCell>(state, &state->prefetch));
  // Like the prefetch cell above, this pointer shares ownership with `state` but points at its
  // member: both views see the same object, and holding one keeps the whole AppState alive.
  app->manage(std::shared_ptr<install::ServerOfflineFlag>(state, &state->server_offline_flag));
  app->manage(std::make_shared<modrinth::ModsState>());
  app->manage(std::make_shared<weblink::PendingLinkSlot>());
  // The feature locks and the start claim, each in the module that owns it.
  auto play_state = std::make_shared<play::PlayState>();
  app->manage(play_state);
  app->manage(std::make_shared<install::InstallLock>());
  app->manage(std::make_shared<java::RuntimeLocks>());
  auto game_folder = std::make_shared<gamedir_move::GameFolderState>();
  // Lets the game-folder code ask whether a start is running without reaching for the play module;
  // the captured pointer keeps the play state alive for it.
  game_folder->start_in_progress = [play_state] { return play::start_in_progress(*play_state); };
  app->manage(game_folder);
  app->manage(std::make_shared<game::WindowMode>());
  // The local cosmetics store, read once from cosmetics-stub.json.
  app->manage(store::open_local_store(paths::app_data_dir(), state->clock));
  state->app_handle.set(app);
  app->manage(data.service_states);
  // Outcomes recorded before the app existed are already in this object; from here on it can also
  // send new ones to the pages.
  data.service_states->attach(app);
  app->set_restart_args(std::move(data.restart_args));
  std::weak_ptr<AppState> weak_state = state;
  // The loop gets a function, not a value, so it sees login_only change: once a normal second
  // start clears the flag, background downloads are no longer held back. A state that is gone
  // reads as false.
  play::start_background_prefetch_loop(app, state->work_env(), [weak_state] {
    auto s = weak_state.lock();
    return s && s->login_only.load();
  });

  // Comes after the registrations above, because the takeover looks up AppState and the play
  // environment through the app.
  if (!data.inherited_children.empty()) take_over_children(app, data.inherited_children);
  if (data.play_after_start) start_play_from_args(app);
  if (data.login_request) {
    // Closed directly, since reveal returns early while login_only is set and would leave the
    // splash standing.
    app->close("splash");
    // The state lives as long as the app, which the process never outlives.
    signin::ms::start_client_login_relay(*state->runtime, sign_in_context(app, *state),
                                         *data.login_request, true, &state->login_only,
                                         data.client_reply_limit);
  }
}

void on_tray_menu(const webshell::AppHandlePtr& app, const std::string& item_id) {
  if (item_id == "open") {
    // Unlike a plain reveal, this also turns always-on-top off and resizing on, so a window that a
    // game had put aside comes back in its normal form. Unknown ids fall through and do nothing.
    game::restore_main_window(app);
  } else if (item_id == "quit") {
    // A refused orderly exit falls back to the immediate one, so "Afsluiten" still ends the
    // launcher.
    if (!app->exit(0)) app->exit_now(0);
  }
}

void on_second_instance(const webshell::AppHandlePtr& app, const std::vector<std::string>& args,
                        const std::string&) {
  // A login request is handled alone: login_only keeps its value, no window is revealed here and
  // the other switches are not looked at.
  if (auto request = signin::ms::parse_login_request(args)) {
    if (auto state = app_state(app)) {
      signin::ms::start_client_login_relay(*state->runtime, sign_in_context(app, *state), *request,
                                           false, &state->login_only);
    }
    return;
  }
  // Must be cleared before the reveal, which would otherwise return without showing anything.
  if (auto state = app_state(app)) state->login_only = false;
  reveal_main_window(app);
  if (has_arg(args, "--import-session")) {
    events::emit(app, events::kAccountChanged, {});
    // "--play" counts only together with "--import-session"; alone it just brings the window
    // forward.
    if (has_arg(args, "--play")) start_play_from_args(app);
  }
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Index 0 is the program path and is kept whatever it says.
    if (i > 0 && (a == "--import-session" || a == "--play" || a == "--login")) continue;
    if (i > 0 && (a == "--reply" || a == "--nonce")) {
      // With {"/opt/l", "--reply", "5000", "--keep"}, i goes from 1 to 2 here and to 3 in the loop
      // header, leaving {"/opt/l", "--keep"}. The next argument is dropped unread; a switch at the
      // very end just ends the loop. "--reply=1" doesn't match and stays.
      ++i;  // and its value
      continue;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace lib
