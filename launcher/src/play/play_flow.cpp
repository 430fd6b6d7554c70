#include "launcher/src/play/play_flow.h"

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/events/events.h"
#include "launcher/src/game/client_properties.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/manifest_fetch.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/flow_steps.h"
#include "launcher/src/play/install_pass.h"
#include "launcher/src/play/launch_steps.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "launcher/src/signin/ms/refresh.h"
#include "launcher/src/store/outfit_sync.h"
#include "launcher/src/workenv/late_reads.h"

namespace play {

namespace fs = std::filesystem;

namespace {

// Ends a failed flow for the page.
void report_failure(const async::JobContext& job, const base::Error& error) {
  job.report_failure(error);
}

// Sets `starting` when it is clear; false when a start already runs.
bool claim_start(PlayState& state) {
  std::lock_guard lock(state.starting_mutex);
  if (state.starting) return false;
  state.starting = true;
  state.progress.last.set(std::nullopt);
  return true;
}

void release_start(PlayState& state) {
  std::lock_guard lock(state.starting_mutex);
  state.starting = false;
}

// What a flow reads before it needs it, started on the blocking pool: the
// stored session and the manifest are asked for while the game processes are
// counted and the settings read. Each read works on copies of its own, so a
// flow that ends early need not wait for them.
struct EarlyReads {
  std::future<base::Result<std::optional<auth::Session>>> session;
  std::future<install::ManifestSource> manifest;
};

EarlyReads start_early_reads(const PlayEnv& env) {
  auto& runtime = env.call.runtime;
  return EarlyReads{
      runtime.run_blocking(
          [secrets = env.call.secrets]() -> base::Result<std::optional<auth::Session>> {
            return auth::load_session(secrets);
          }),
      runtime.run_blocking([client = env.call.http_client, loaded = env.call.config] {
        return install::read_manifest_source(client, loaded);
      })};
}

base::Result<PlayResult> flow_with(PlayEnv& env, const async::JobContext& job, EarlyReads early);

base::Result<PlayResult> claimed_flow(PlayEnv& env, const async::JobContext& job,
                                      EarlyReads early) {
  auto result = flow_with(env, job, std::move(early));
  release_start(env.shared);
  if (!result) report_failure(job, result.error());
  return result;
}

}  // namespace

const base::json::Table<PlayResult>& PlayResult::table() {
  namespace json = base::json;
  static const json::Table<PlayResult> table{
      "PlayResult",
      {json::field("mode", &PlayResult::mode),
       json::field("launcher", &PlayResult::launcher,
                   json::nullable(json::record(official::OfficialLauncher::table()))),
       json::field("profileFiles", &PlayResult::profile_files)}};
  return table;
}

base::json::Value play_result_json(const PlayResult& result) {
  return base::json::encode(result, PlayResult::table());
}

bool start_in_progress(PlayState& state) {
  std::lock_guard lock(state.starting_mutex);
  return state.starting;
}

void repeat_start_progress(const webshell::AppHandlePtr& app, std::string_view window) {
  auto state = app ? app->state<PlayState>() : nullptr;
  if (!state) return;
  std::optional<install::InstallProgress> last;
  {
    std::lock_guard lock(state->starting_mutex);
    if (state->starting) last = state->progress.last.get();
  }
  if (last) events::emit_to(app, window, events::kInstallProgress, *last);
}

std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, workenv::WorkEnv call,
                                settings_file::Settings settings, fs::path game_dir) {
  if (!app) return std::nullopt;
  auto install_lock = app->state<install::InstallLock>();
  auto game_folder = app->state<gamedir_move::GameFolderState>();
  auto java_locks = app->state<java::RuntimeLocks>();
  auto prefetch = app->state<install::PrefetchStatusCell>();
  auto offline = app->state<install::ServerOfflineFlag>();
  auto shared = app->state<PlayState>();
  auto account_store = app->state<accounts::AccountStore>();
  if (!install_lock || !game_folder || !java_locks || !prefetch || !offline || !shared ||
      !account_store)
    return std::nullopt;
  auto cosmetics = app->state<store::CosmeticsStore>();
  // The state lives as long as the app.
  PlayEnv env{app,      std::move(call), *install_lock,  *game_folder, *java_locks, *prefetch,
              *offline, *shared,         *account_store, cosmetics,    {}};
  env.game_dir = std::move(game_dir);
  env.settings = std::move(settings);
  // The outfit the game changed goes back to the local store once it ends,
  // with the sign-in as it is then.
  env.watch.after_game = [sync = store::AfterGameSync{env.call, std::move(cosmetics)}](
                             const webshell::AppHandlePtr&, const fs::path& dir) {
    store::sync_cosmetics_after_game(sync, dir);
  };
  return env;
}

std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, workenv::WorkEnv call) {
  if (!app || !workenv::LateReads::available(call)) return std::nullopt;
  settings_file::Settings settings = workenv::LateReads::settings(call);
  fs::path game_dir = gamedir::resolve_game_dir(settings);
  return play_env(app, std::move(call), std::move(settings), std::move(game_dir));
}

settings_file::Settings flow_settings(const PlayEnv& env) {
  settings_file::Settings s = env.settings ? *env.settings : workenv::LateReads::settings(env.call);
  auto game = gamedir::open_game_dir_if_present(env.game_dir);
  if (!game || !*game) return s;
  return game::import_client_settings(**game, std::move(s));
}

base::Result<PlayResult> run_play_flow(PlayEnv& env, const async::JobContext& job) {
  return flow_with(env, job, start_early_reads(env));
}

namespace {

// Who starts: how the player is signed in (the credential store asked once
// for the whole flow) and, for an own session, a session good for the start.
struct SignedIn {
  accounts::SignInFacts facts;
  std::optional<auth::Session> session;
  bool official_mode() const { return !facts.own_session(); }
};

base::Result<SignedIn> sign_in_step(PlayEnv& env, const settings_file::Settings& s,
                                    const async::JobContext& job, EarlyReads& early) {
  const auto& config = env.call.config.values;
  // A read that never ran (the program is ending): no guess at the sign-in.
  TM_ASSIGN_OR_RETURN(auto stored, async::wait_or(early.session, stopped()));
  SignedIn out{accounts::sign_in_facts_with(config, s, env.call.secrets, std::move(stored)),
               std::nullopt};
  if (out.official_mode() && !config.allow_official_launcher) {
    // The Microsoft sign-in is wanted but the build names no Azure application.
    if (accounts::azure_client_missing(config, s, out.facts.session.has_value()))
      return base::fail(
          base::Error(base::ErrorKind::not_configured, std::string(signin::ms::kNoClientIdText))
              .from(base::Service::signin)
              .because(base::Reason::signin_off));
    return base::fail(base::ErrorKind::refused, std::string(kOnlyThroughLauncherText));
  }
  if (out.official_mode()) return out;

  job.report(events::stage_name(events::Stage::auth), "Sessie controleren", 0, 1);
  // A refused refresh token signs the account out; the page drops it too.
  TM_ASSIGN_OR_RETURN(
      auto renewed,
      signin::ms::session_for_play(config, env.call.http_client, env.call.endpoints,
                                   env.account_store, env.call.clock, out.facts.session,
                                   [&env] { events::emit(env.app, events::kSignInExpired, {}); }));
  out.session = std::move(renewed);
  return out;
}

// While the start waits for what holds the install lock, its page shows that
// work (the background pass's), then goes on from where the pass got.
class WaitNote {
 public:
  explicit WaitNote(const async::JobContext& job) : job_(job) { job_.waiting(true); }
  ~WaitNote() { job_.waiting(false); }
  WaitNote(const WaitNote&) = delete;
  WaitNote& operator=(const WaitNote&) = delete;

 private:
  const async::JobContext& job_;
};

// The install pass, under the install lock. A background pass that holds
// it goes on at full speed, so the player waits less.
base::Result<PassResult> locked_install_pass(PlayEnv& env, const settings_file::Settings& s,
                                             bool official_mode, const async::JobContext& job,
                                             EarlyReads& early) {
  env.shared.background_pace->set(install::kFullSpeed);
  const install::InstallOptions options{env.call.runtime};
  std::unique_lock lock(env.install_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    const WaitNote note(job);
    lock.lock();
  }
  async::ProgressFunction unseen({});
  return install_pass(env, s, official_mode, job.progress ? *job.progress : unseen, options,
                      job.stop, std::move(early.manifest));
}

base::Result<PlayResult> flow_with(PlayEnv& env, const async::JobContext& job, EarlyReads early) {
  const settings_file::Settings s = flow_settings(env);
  TM_ASSIGN_OR_RETURN(const auto who, sign_in_step(env, s, job, early));
  if (job.stop_requested()) return stopped();

  TM_ASSIGN_OR_RETURN(const auto pass,
                      locked_install_pass(env, s, who.official_mode(), job, early));
  if (job.stop_requested()) return stopped();
  install::emit_prefetch_progress(env.app, env.prefetch,
                                  {events::PrefetchState::ready, 100, std::string(kReadyLabel)});

  TM_RETURN_IF_ERROR(ready_game_folder(env, s, who.facts, who.session, pass));

  // The game: through the official launcher, or started and watched here.
  if (job.stop_requested()) return stopped();
  if (who.official_mode()) return official_branch(env, s, who.facts, pass, job);
  return start_game(env, s, who.facts, *who.session, pass, job);
}

}  // namespace

base::Result<PlayResult> play(PlayEnv& env, const async::JobContext& job) {
  const fs::path game_dir = paths::game_dirs(env.game_dir).working_dir;
  if (env.shared.game.running.load())
    return base::fail(base::ErrorKind::busy, std::string(kGameOpenText));
  auto early = start_early_reads(env);
  if (game_runs_from(env, game_dir))
    return base::fail(base::ErrorKind::busy, std::string(kGameOpenText));
  if (!claim_start(env.shared))
    return base::fail(base::ErrorKind::busy, std::string(kStartRunningText));
  return claimed_flow(env, job, std::move(early));
}

void play_in_background(PlayEnv& env, const async::JobContext& job) {
  if (!claim_start(env.shared)) return;
  (void)claimed_flow(env, job, start_early_reads(env));
}

}  // namespace play
