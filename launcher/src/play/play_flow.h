#pragma once

// The play flow: everything between the player pressing play and the game
// running (sign-in, the install pass under the install lock, the client's
// files, the outfit, the server pack, then the game process or the official
// Minecraft Launcher), its two entry points, and the background install pass.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/install_lock.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/official/official_launcher.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/store/cosmetics_store.h"
#include "launcher/src/workenv/work_env.h"
#include "webshell/app_handle.h"

namespace play {

inline constexpr std::string_view kOnlyThroughLauncherText =
    "De ZELK Client start alleen via de ZELK RP Launcher. Log hier in met je Microsoft-account "
    "(Account) en druk opnieuw op Spelen.";
inline constexpr std::string_view kStartRunningText = "Er loopt al een start.";
inline constexpr std::string_view kGameOpenText = "Je client staat al open";
inline constexpr std::string_view kOfflineSkipLogText = "offline: ZELK-bestanden niet bijgewerkt";

// The reply of `play`.
struct PlayResult {
  std::string mode;                                    // "own-azure" or "official-launcher"
  std::optional<official::OfficialLauncher> launcher;  // official mode only
  std::vector<std::string> profile_files;              // official mode: files written, in order
  static const base::json::Table<PlayResult>& table();
};
// {"mode":…,"launcher":…|null,"profileFiles":[…]} in this key order.
base::json::Value play_result_json(const PlayResult& result);

// What starts and background passes share beyond their call; one per app.
struct PlayState {
  // The background pass's pace: a play that waits for the install lock puts
  // a running pass back to full speed.
  std::shared_ptr<install::DownloadPace> background_pace =
      std::make_shared<install::DownloadPace>(install::kBackgroundSpeed);
  // The started game's watch.
  game::GameWatch game;
  // A game start is in progress (claimed and released by the play flow's
  // two entry points); a background pass and a game-folder move stay out.
  std::mutex starting_mutex;
  bool starting = false;
  // The last progress the start under way sent the pages (its reporter keeps
  // it here; emptied when a start is claimed), and the background pass's
  // progress for a start that waits for it.
  install::StartShare progress;
};

// Whether a game start is in progress.
bool start_in_progress(PlayState& state);

// Sends the page of `window` the last progress of the start under way, so a
// page that comes (back) during a start shows it; nothing when no start runs
// or it has sent nothing yet.
void repeat_start_progress(const webshell::AppHandlePtr& app, std::string_view window);

// What one flow or pass works with: its call, the app's shared state and the
// locks of the modules that own them. Tests fill in their own places.
struct PlayEnv {
  webshell::AppHandlePtr app;
  // The work environment of the command's call, or of the composition root for the
  // starts it makes itself.
  workenv::WorkEnv call;
  install::InstallLock& install_lock;
  gamedir_move::GameFolderState& game_folder;
  java::RuntimeLocks& java_runtime_locks;
  install::PrefetchStatusCell& prefetch;
  install::ServerOfflineFlag& server_offline;
  PlayState& shared;
  accounts::AccountStore& account_store;             // a renewed or expired sign-in is kept here
  std::shared_ptr<store::CosmeticsStore> cosmetics;  // none: the outfit step is left out
  game::WatchOptions watch;
  official::SearchPlaces official_places = official::default_search_places();
  java::JavaSearchOptions java_search;
  // The game folder of this flow or pass, resolved once when the
  // environment is made.
  std::filesystem::path game_dir;
  // The settings of this flow or pass as its call read them; none: read
  // once through the call's reader when it begins.
  std::optional<settings_file::Settings> settings;
};

// The environment of the running program from the app's managed state, for
// the settings and game folder the caller read; none before setup has
// registered the state. Games it starts hand the local outfit back to the
// store when they end.
std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, workenv::WorkEnv call,
                                settings_file::Settings settings, std::filesystem::path game_dir);

// The same, with the settings read once through the call's reader, for a
// start or pass that no command call holds.
std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, workenv::WorkEnv call);

// The flow itself: its stages go to the job's sink (the page's
// "install-progress" in the program); it ends with "gestopt" between steps
// and inside the downloads once the job is asked to stop. The caller holds
// the `starting` flag around it.
base::Result<PlayResult> run_play_flow(PlayEnv& env, const async::JobContext& job);

// Command `play`: refuses while a game runs from the game folder or a start
// is in progress; a failed flow sends the final "error" stage first.
base::Result<PlayResult> play(PlayEnv& env, const async::JobContext& job);

// The "--play" start (after its delay): like `play`, without the game
// checks; a start in progress ends it silently; the result is dropped.
void play_in_background(PlayEnv& env, const async::JobContext& job);

// One background install pass at the background pace; every outcome goes to
// the prefetch status and the log. A stop request ends it as a failure.
void run_prefetch(PlayEnv& env, std::stop_token stop = {});

// The loop of the running program: a pass 8 s after start-up (unless
// `login_only` then says so) and every 1800 s after the end of the last, on
// the call's runtime; each pass reads the settings once.
void start_background_prefetch_loop(const webshell::AppHandlePtr& app, workenv::WorkEnv call,
                                    std::function<bool()> login_only);

// Runs one pass as a task of its own (command `prefetch_start`).
void start_prefetch_once(const webshell::AppHandlePtr& app, workenv::WorkEnv call);

}  // namespace play
