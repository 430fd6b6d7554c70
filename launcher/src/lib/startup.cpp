#include "launcher/src/lib/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <thread>

#include "base/async/runtime.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/command/command.h"
#include "launcher/src/config/config.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/game/own_games.h"
#include "launcher/src/gamedir/rebase.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/lib/context.h"
#include "launcher/src/lib/handler.h"
#include "launcher/src/lib/instance_relay.h"
#include "launcher/src/lib/root.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/rebrand/rebrand.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/signin/ms/login_relay.h"
#include "launcher/src/signin/session_import.h"
#include "launcher/src/storage/storage.h"
#include "launcher/src/updater/updater.h"
#include "platform/folders/folders.h"
#include "webshell/core/restart.h"
#include "webshell/gtk/app.h"

namespace lib {

namespace fs = std::filesystem;

namespace {

bool has_switch(const std::vector<std::string>& args, std::string_view wanted) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == wanted) return true;
  }
  return false;
}

// The file name a process runs under; a program replaced on disk (after a
// self-update) still counts under its old name.
std::string program_name(const fs::path& exe) {
  std::string name = exe.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return base::to_lower(base::utf8_lossy(name));
}

// Whether base/legacy is a real folder: only then can rename_legacy_dir move it.
bool real_folder(const fs::path& base, std::string_view legacy) {
  struct stat st {};
  return ::lstat((base / legacy).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(kFatalExitCode);
}

}  // namespace

base::Result<RenameResult> rename_legacy_dir(const fs::path& base, std::string_view legacy,
                                             std::string_view new_name) {
  const fs::path old_dir = base / legacy;
  const fs::path new_dir = base / new_name;
  if (!real_folder(base, legacy)) return RenameResult::nothing_to_do;
  struct stat st {};
  if (::lstat(new_dir.c_str(), &st) == 0) return RenameResult::nothing_to_do;
  if (::rename(old_dir.c_str(), new_dir.c_str()) != 0) {
    const int err = errno;
    return base::fail(
        base::os_error(err).with_text(old_dir.string() + " hernoemen naar " + new_dir.string() +
                                      " lukt (nog) niet: " + base::os_error_text(err)));
  }
  return RenameResult::renamed;
}

bool other_launcher_running(const std::vector<platform::ProcessInfo>& processes, pid_t self,
                            const fs::path& own_exe) {
  const std::string own = program_name(own_exe);
  if (own.empty()) return false;
  for (const auto& p : processes) {
    if (p.pid == self || !p.exe) continue;
    if (program_name(*p.exe) == own) return true;
  }
  return false;
}

bool other_launcher_running() {
  auto exe = platform::executable_path();
  if (!exe) return false;
  return other_launcher_running(platform::list_processes(), ::getpid(), *exe);
}

void rename_legacy_folders(const fs::path& base,
                           const std::function<std::uint64_t(const fs::path&)>& count_game) {
  // This runs before the app and its threads exist, and the game-folder
  // migration only starts once the app is set up, so the two never overlap.
  struct Pair {
    fs::path old_dir, new_dir;
  };
  std::vector<Pair> renamed;

  auto data = rename_legacy_dir(base, "TavenMoor", "ZELK RP");
  if (!data) {
    logs::log_line(data.error().log_text());
  } else if (*data == RenameResult::renamed) {
    logs::log_line("launcherdata hernoemd naar " + (base / "ZELK RP").string());
    renamed.push_back({base / "TavenMoor", base / "ZELK RP"});
  }

  [&] {
    const fs::path old_game = base / ".tavenmoor";
    settings_file::Settings s = settings_file::load_settings(Root::pass());
    if (!base::trim(s.client_dir).empty() &&
        !gamedir::rebase_path(s.client_dir, old_game, old_game)) {
      return;  // the game folder is elsewhere
    }
    std::error_code ec;
    if (!fs::is_directory(old_game, ec)) return;
    if (count_game(old_game) > 0) {
      logs::log_line("ZELK-map hernoemen uitgesteld: het spel draait nog uit de oude map");
      return;
    }
    auto game = rename_legacy_dir(base, ".tavenmoor", ".zelk");
    if (!game) {
      logs::log_line(game.error().log_text());
    } else if (*game == RenameResult::renamed) {
      logs::log_line("ZELK-map hernoemd naar " + (base / ".zelk").string());
      renamed.push_back({old_game, base / ".zelk"});
    }
  }();

  if (renamed.empty()) return;
  settings_file::Settings s = settings_file::load_settings(Root::pass());
  bool changed = false;
  for (const auto& pair : renamed) {
    for (std::string* field : {&s.game_dir, &s.client_dir, &s.java_path}) {
      if (auto moved = gamedir::rebase_path(*field, pair.old_dir, pair.new_dir)) {
        if (*moved != *field) changed = true;
        *field = std::move(*moved);
      }
    }
  }
  if (changed) (void)settings_file::save_settings_file(s);
}

void remove_temp_leftovers(const fs::path& temp_dir) {
  std::error_code ec;
  fs::directory_iterator it(temp_dir, ec);
  if (ec) return;
  const uid_t me = ::getuid();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    const bool updater =
        name.starts_with("TavenMoor Launcher-") && name.find("-updater-") != std::string::npos;
    const bool tray = name.starts_with("tm-tray-") && name.size() == 14;
    if (!updater && !tray) continue;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || st.st_uid != me || S_ISLNK(st.st_mode)) continue;
    if (tray && !S_ISDIR(st.st_mode)) continue;
    (void)base::remove_tree(entry);
  }
}

http::ClientOptions with_launcher_hooks(http::ClientOptions options,
                                        std::shared_ptr<ServiceStates> states) {
  // The causes in full go to the log; the texts the page shows name only the
  // kind and the host.
  options.failure_log = [](std::string_view line) { logs::log_line(line); };
  options.service_watch = service_watch(std::move(states));
  return options;
}

std::variant<int, StartupData> prepare_start(const std::vector<std::string>& args, std::istream& in,
                                             const auth::SecretStore& secrets,
                                             std::shared_ptr<const base::Clock> http_clock) {
  // The old folders' renames, unless another launcher runs (it may use the folders).
  // Without an old folder there is nothing to rename, and the look at every
  // running process is left out of the start.
  const fs::path base = platform::find_roaming_app_data_dir().value_or(fs::path("."));
  if ((real_folder(base, "TavenMoor") || real_folder(base, ".tavenmoor")) &&
      !other_launcher_running()) {
    rename_legacy_folders(base,
                          [](const fs::path& dir) { return game::count_game_processes(dir); });
  }

  // A session handed over by the game client.
  bool play_after_start = false;
  if (has_switch(args, "--import-session")) {
    (void)signin::run_session_import(in, secrets);
    if (!has_switch(args, "--play")) return 0;
    play_after_start = true;
  }

  // Signing in for the game client only.
  auto login_request = signin::ms::parse_login_request(args);

  // The configuration.
  config::LoadedConfig loaded = config::load_launcher_config();
  logs::log_line("launcher " + std::string(kVersion) +
                 " gestart (auth: " + loaded.values.auth_mode + ")");

  // The one shared HTTP client.
  auto service_states = std::make_shared<ServiceStates>();
  http::ClientOptions client_options =
      with_launcher_hooks(http::launcher_client_options(), service_states);
  if (http_clock) {
    client_options.clock = std::move(http_clock);
    client_options.timeout = {};
  }
  auto client = http::Client::create(client_options);
  if (!client) {
    std::fprintf(stderr, "http-client: %s\n", client.error().text().c_str());
    return kFatalExitCode;
  }

  StartupData data{std::move(loaded),
                   std::move(login_request),
                   std::move(*client),
                   base::shared_system_clock(),
                   secrets,
                   play_after_start,
                   std::chrono::seconds(45),
                   restart_arguments(args)};
  data.service_states = std::move(service_states);
  return data;
}

namespace {

// The run that takes the process's place when its window could not be shown
// however often it started anew: it says so in a plain message of the
// desktop's own (no web process needed) and ends.
[[noreturn]] void tell_window_failed() {
  // The web processes the run before left, which only we can end now.
  webshell::end_inherited_web_processes();
  const std::string log = base::utf8_lossy(logs::log_file_path().native());
  const webshell::NativeMessage message{
      std::string(kDisplayName), std::string(kWindowFailedHeading),
      "Het onderdeel dat het venster laat zien, stopte steeds meteen na het starten. Daarom is "
      "de launcher gestopt. Wat er gebeurde, staat in het logboek: " +
          log +
          "\n\nStart de launcher opnieuw. Blijft dit gebeuren, start dan je computer opnieuw op.",
      "Sluiten"};
  if (!webshell::show_native_message(message))
    std::fprintf(stderr, "%s %s\n", message.heading.c_str(), message.text.c_str());
  end_process(1);
}

}  // namespace

void run(RunOptions options) {
  // The restart count an earlier run of this process carried over leaves the
  // environment now, while this is the only thread: no program the launcher
  // starts (a game) inherits it.
  (void)webshell::taken_restart_count();
  if (options.args.size() == 2 && options.args[1] == kWindowFailedSwitch) tell_window_failed();
  // The user's keyring holds the launcher's secrets; every part of the run
  // is handed it from here.
  const auth::SecretStore keyring = auth::user_keyring();
  // Before this run starts anything, every child the process has was left by
  // an earlier run of it (a restart replaces the program in place).
  std::vector<pid_t> inherited = platform::own_children();
  auto prepared = prepare_start(options.args, std::cin, keyring, std::move(options.http_clock));
  if (auto* code = std::get_if<int>(&prepared)) end_process(*code);
  StartupData data = std::move(std::get<StartupData>(prepared));
  data.inherited_children = std::move(inherited);
  data.splash_fallback = options.splash_fallback;
  data.client_reply_limit = options.client_reply_limit;

  // A second launcher hands its arguments over here, before it starts any
  // housekeeping of its own.
  auto claim = claim_single_instance(options.args);
  if (claim.handed_over) end_process(0);

  // What an earlier self-update, or a run that ended without its
  // clean-up, left behind.
  remove_temp_leftovers(platform::temp_dir());
  // Argument files of games an earlier run started and did not watch to
  // their end; those of its games that still run stay (one just started may
  // not have read its file yet).
  std::vector<fs::path> in_use;
  for (const auto& game : game::own_games())
    if (game.argument_file) in_use.push_back(*game.argument_file);
  launch::remove_leftover_argument_files(in_use);

  // Housekeeping on the blocking pool, beside everything else. The
  // game-folder migration follows at setup, once the state that holds its
  // lock exists.
  try {
    async::Runtime::shared(Root::pass()).spawn_blocking(rebrand::rebrand_install);
    async::Runtime::shared(Root::pass()).spawn_blocking([] {
      storage::trim_cache(settings_file::load_settings(Root::pass()));
    });
  } catch (const std::exception& e) {
    fatal(std::string("housekeeping-thread: ") + e.what());
  }

  // The app's configuration.
  webshell::AppOptions app_options;
  app_options.args = options.args;
  app_options.manage(std::make_shared<updater::Pending>());
  app_options.manage(std::make_shared<game::Saved>());
  app_options.invoke_handler = handle_invoke;
  app_options.log = [](const std::string& line) { logs::log_line(line); };
  app_options.page_clock = options.page_clock;
  // A restart, after a fault or asked for, never does again what a run does
  // once only (the session handed over, the start it asked for).
  app_options.restart_args = restart_arguments(options.args);
  app_options.restart_after_web_process_fault = true;
  app_options.give_up_args = {
      options.args.empty() ? std::string("tavenmoor-launcher") : options.args.front(),
      std::string(kWindowFailedSwitch)};
  auto relay = claim.relay;
  const std::string website = data.config.values.link_api_url;
  const bool login_only = data.login_request.has_value();
  app_options.setup = [data = std::move(data), relay](const webshell::AppHandlePtr& app) mutable {
    setup_app(app, std::move(data));
    // On the UI thread, so the desktop's word on the network comes on its loop.
    watch_network(app);
    // The one-time game-folder migration takes the state's game-folder lock,
    // so it starts once that state exists; plays wait for it on that lock.
    auto state = app_state(app);
    auto folder = app->state<gamedir_move::GameFolderState>();
    if (state && folder) {
      async::Runtime::shared(Root::pass()).spawn_blocking([state, folder] {
        gamedir_move::migrate_game_folder(folder->lock, state->read_settings);
      });
    }
    relay->attach(app);
  };

  // The context on a thread with a large stack, then the event loop.
  if (!options.assets) fatal("geen paginabestanden");
  auto context = generate_context_on_own_thread(*options.assets, website);
  if (!context) fatal(context.error().text());
  if (login_only) {
    // A start that only signs in for the game client shows no launcher
    // window at all: the splash is never shown (setup closes it), whatever
    // a busy machine makes of the order of the first events.
    for (auto& window : context->windows) {
      if (window.label == "splash") window.visible = false;
    }
  }
  if (options.page_loss_span) {
    for (auto& window : context->windows)
      window.loss_span = static_cast<double>(options.page_loss_span->count());
  }
  auto code = webshell::run_app(std::move(*context), std::move(app_options));
  if (!code) fatal("ZELK RP Launcher kon niet starten: " + code.error().text());
  end_process(*code);
}

}  // namespace lib
