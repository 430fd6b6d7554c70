#include "launcher/src/play/play_flow.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/async/runtime.h"
#include "base/files/files.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/accounts/player_uuid.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/events/events.h"
#include "launcher/src/facts/late_reads.h"
#include "launcher/src/game/client_properties.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/game/game_start.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/install/content_sync.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/fabric.h"
#include "launcher/src/install/game_install.h"
#include "launcher/src/install/manifest_fetch.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/launch/command_line.h"
#include "launcher/src/launch/game_launch.h"
#include "launcher/src/launch/server_pack.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/modrinth/registry/extras_sync.h"
#include "launcher/src/official/loader_profile.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "launcher/src/signin/ms/refresh.h"
#include "launcher/src/store/outfit_sync.h"

namespace play {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadyLabel = "Klaar om te spelen";

// A stop, or a wait whose work never ran because the program is ending: the
// start was stopped either way, and says so.
std::unexpected<base::Error> stopped() {
  return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
}

// The game folder the flow's settings name, after its one-time migration,
// prepared on the blocking pool.
base::Result<fs::path> prepared_game_dir(PlayEnv& env, const settings_file::Settings& s) {
  auto& lock = env.game_folder.lock;
  auto job = env.call.runtime.run_blocking([&lock, &s]() -> base::Result<fs::path> {
    return gamedir_move::prepare_game_dir(lock, [&s] { return s; });
  });
  return async::wait_or(job, stopped());
}

// The flow's or pass's settings (read once: the call's own when it has
// them), with the game client's own changes merged in.
settings_file::Settings flow_settings(const PlayEnv& env) {
  return game::import_client_settings(
      env.game_dir, env.settings ? *env.settings : facts::LateReads::settings(env.call));
}

// Where one install pass reports, chosen by whoever runs it: the stages the
// waiting player sees, or the background pass's percentage.
class PassProgress : public async::ProgressSink {
 public:
  virtual void looking_for_java() = 0;
  virtual void downloading_java(std::uint32_t major) = 0;
};

// The play flow's pass: every step to the job's sink.
class ForegroundPass final : public PassProgress {
 public:
  explicit ForegroundPass(const async::JobContext& job) : job_(job) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    job_.report(stage, label, done, total);
  }
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, async::ByteCount bytes, bool between_files) override {
    job_.report_files(stage, label, done, total, bytes, between_files);
  }
  void expect_bytes(std::string_view stage, std::uint64_t bytes) override {
    job_.expect_bytes(stage, bytes);
  }
  void looking_for_java() override { job_.report("java", "Java zoeken", 0, 1); }
  void downloading_java(std::uint32_t major) override {
    job_.report("java", java::java_download_label(major), 0, 1);
  }

 private:
  const async::JobContext& job_;
};

// The background pass: one percentage; the Java search is its last step.
class BackgroundPass final : public PassProgress {
 public:
  explicit BackgroundPass(install::PrefetchReporter& reporter) : reporter_(reporter) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    reporter_.report(stage, label, done, total);
  }
  void looking_for_java() override { reporter_.report_java_step(); }
  void downloading_java(std::uint32_t) override {}

 private:
  install::PrefetchReporter& reporter_;
};

// What the work beside a pass learns of the bytes its later steps will
// fetch, passed on to the pass's progress while the pass runs: such work may
// still be under way when a pass that failed has returned.
class SideNotes {
 public:
  explicit SideNotes(async::ProgressSink& progress) : progress_(&progress) {}
  void expect_bytes(std::string_view stage, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (progress_) progress_->expect_bytes(stage, bytes);
  }
  void close() {
    std::lock_guard lock(mutex_);
    progress_ = nullptr;
  }

 private:
  std::mutex mutex_;
  async::ProgressSink* progress_;
};

struct PassResult {
  install::FetchedManifest fetched;
  paths::GameDirs dirs;
  std::optional<install::InstalledVersion> installed;
  std::optional<fs::path> java;
};

// The install pass shared by the play flow and the background pass; the
// caller holds the install lock.
base::Result<PassResult> install_pass(PlayEnv& env, const settings_file::Settings& s,
                                      bool official_mode, PassProgress& progress,
                                      const install::InstallOptions& options, std::stop_token stop,
                                      std::future<install::ManifestSource> early_manifest = {}) {
  const auto& client = env.call.http_client;
  const async::JobContext job{&progress, stop};
  const auto notes = std::make_shared<SideNotes>(progress);
  const struct CloseNotes {
    SideNotes& notes;
    ~CloseNotes() { notes.close(); }
  } close_notes{*notes};
  if (job.stop_requested()) return stopped();
  progress.report("manifest", "Manifest ophalen", 0, 1);
  install::ManifestSource source = stopped();
  if (early_manifest.valid()) {
    source = async::wait_or(early_manifest, stopped());
  } else {
    source = install::read_manifest_source(client, env.call.config);
  }
  TM_ASSIGN_OR_RETURN(auto fetched,
                      install::accept_launcher_manifest(std::move(source), env.call.config,
                                                        env.server_offline, env.app));

  TM_ASSIGN_OR_RETURN(auto game_dir, prepared_game_dir(env, s));
  PassResult out{std::move(fetched), paths::game_dirs(game_dir), {}, {}};
  const auto& manifest = out.fetched.manifest;

  if (job.stop_requested()) return stopped();
  // The player's extra mods first: they are copied into mods, and the
  // server's content is checked against what is there afterwards.
  TM_ASSIGN_OR_RETURN(
      auto keep, mod_registry::sync_extra_mods(out.dirs.working_dir,
                                               mod_registry::manifest_file_names(manifest.files)));

  // The server's content is hashed while the game's own files are checked:
  // the two touch different folders. The check works on copies of its own.
  std::future<base::Result<install::ContentCheck>> content_check;
  if (!out.fetched.offline) {
    content_check = options.runtime.run_blocking([&runtime = options.runtime, dirs = out.dirs,
                                                  manifest, tier = s.tier,
                                                  vehicles = s.preload_vehicles, notes] {
      auto checked = install::check_content_files(dirs, {manifest, tier, {}, vehicles}, runtime);
      if (checked) {
        notes->expect_bytes("mods", install::planned_bytes(checked->content).estimate);
        notes->expect_bytes("vehicles", install::planned_bytes(checked->vehicles).estimate);
      }
      return checked;
    });
  }
  // The Java search too, for the major the manifest names: whether a Java
  // download comes is then known before the first byte of the game files,
  // and the search costs the start no time of its own. A manifest that names
  // none leaves the major to the version record, read later.
  const bool java_searched =
      !official_mode && (s.use_bundled_java || s.java_path.empty()) && manifest.java > 0;
  std::future<std::optional<fs::path>> java_search;
  if (java_searched) {
    java_search = options.runtime.run_blocking(
        [dir = out.dirs.working_dir, major = manifest.java, options = env.java_search, notes] {
          auto found = java::find_java(dir, major, options);
          notes->expect_bytes(java::kJavaStage, found ? 0 : java::kTypicalPackageBytes);
          return found;
        });
  }
  const auto game_files = [&]() -> base::Result<void> {
    if (official_mode) {
      progress.report("meta", "Fabric-profiel ophalen", 0, 1);
      return {};
    }
    TM_ASSIGN_OR_RETURN(
        auto installed,
        install::install_game_files(client, env.call.endpoints, out.dirs, manifest.minecraft,
                                    manifest.fabric_loader, options, job));
    out.installed = std::move(installed);
    return {};
  }();
  base::Result<install::ContentCheck> checked = stopped();
  if (content_check.valid()) checked = async::wait_or(content_check, stopped());
  TM_RETURN_IF_ERROR(game_files);

  if (out.fetched.offline) {
    logs::log_line(kOfflineSkipLogText);
  } else {
    TM_RETURN_IF_ERROR(checked);
    const install::ContentSyncInput input{manifest, s.tier, std::move(keep), s.preload_vehicles};
    TM_RETURN_IF_ERROR(install::finish_content_files(client, out.fetched.folder, out.dirs, input,
                                                     *checked, options, job));
  }

  if (official_mode) return out;
  if (!s.use_bundled_java && !s.java_path.empty()) {
    out.java = fs::path(s.java_path);
    return out;
  }
  const std::uint32_t major = std::max(manifest.java, out.installed->java_major);
  if (job.stop_requested()) return stopped();
  progress.looking_for_java();
  const auto search = [&] { return java::find_java(out.dirs.working_dir, major, env.java_search); };
  std::optional<fs::path> found;
  if (java_searched && major == manifest.java) {
    try {
      found = async::wait(java_search);
    } catch (...) {
      found = search();  // the search beside never ran
    }
  } else {
    found = search();
  }
  if (found) {
    out.java = *found;
    return out;
  }
  progress.downloading_java(major);
  TM_ASSIGN_OR_RETURN(auto downloaded,
                      java::download_java_runtime(client, env.call.endpoints, out.dirs.working_dir,
                                                  major, env.java_runtime_locks, job));
  out.java = downloaded;
  return out;
}

// The server pack line of options.txt.
base::Result<void> apply_server_pack(const install::Manifest& manifest,
                                     const settings_file::Settings& s, const fs::path& game_dir) {
  if (!manifest.content_bundles.empty()) return launch::strip_server_packs(game_dir);
  auto pack = manifest.resource_packs.find(s.tier);
  if (pack == manifest.resource_packs.end()) return {};
  auto name = mod_registry::last_path_component(pack->second.path);
  if (name.empty()) return {};
  return launch::set_server_pack(game_dir, name);
}

// The official-mode end of the flow.
base::Result<PlayResult> official_branch(PlayEnv& env, const settings_file::Settings& s,
                                         const accounts::SignInFacts& facts, const PassResult& pass,
                                         const async::JobContext& job) {
  job.report("profile", "Profiel in de Minecraft Launcher zetten", 0, 1);
  TM_ASSIGN_OR_RETURN(auto profile,
                      install::fetch_fabric_profile(env.call.http_client, env.call.endpoints,
                                                    pass.dirs, pass.fetched.manifest.minecraft,
                                                    pass.fetched.manifest.fabric_loader));
  official::LoaderStart start{pass.dirs.working_dir, s.ram_mb, std::nullopt};
  if (s.width >= 320 && s.height >= 240) start.window = official::WindowSize{s.width, s.height};
  TM_ASSIGN_OR_RETURN(auto written, official::install_loader_profile(
                                        profile, start, env.official_places, env.call.clock));
  PlayResult result;
  for (const auto& target : written)
    result.profile_files.push_back(base::utf8_lossy(target.native()));

  auto found = official::find_official_launcher(env.official_places);
  if (found.kind == "none") {
    job.report("launch", official::kNotFoundText, 1, 1);
  } else {
    job.report("launch", "Minecraft Launcher openen", 1, 1);
    if (auto started = official::start_official_launcher(found); !started)
      return base::fail(started);
    game::after_game_start(env.app, env.call.runtime, env.call.clock, env.shared.game, std::nullopt,
                           pass.dirs.working_dir, game::after_launch_action(s), env.watch);
  }
  result.mode = accounts::mode_text(facts.mode);
  result.launcher = std::move(found);
  return result;
}

// Starts the game process (normal mode) and hands it to the watcher.
base::Result<PlayResult> start_game(PlayEnv& env, const settings_file::Settings& s,
                                    const accounts::SignInFacts& facts,
                                    const auth::Session& session, const PassResult& pass,
                                    const async::JobContext& job) {
  job.report("launch", "Minecraft starten", 1, 1);
  // The game unpacks its natives there: never into a folder a link leads to.
  TM_RETURN_IF_ERROR(base::open_folder(pass.dirs.below("natives"), base::MakeFolders::yes));

  const auto& config = env.call.config.values;
  const auto server = config::selected_server(config, s.server);
  launch::GameLaunch l =
      launch::game_launch(session, pass.dirs, s.ram_mb, server.host, server.port);
  l.classpath = pass.installed->classpath;
  l.asset_index_id = pass.installed->asset_index_id;
  l.version_json = pass.installed->version_json;
  l.fabric_profile = pass.installed->fabric_profile;
  gamedir_move::write_game_dir_readme(pass.dirs.working_dir);
  TM_ASSIGN_OR_RETURN(auto command, launch::assemble_game_command(std::move(l), env.call.clock));
  if (command.log_line) logs::log_line(*command.log_line);
  TM_ASSIGN_OR_RETURN(auto started, game::start_game_process(*pass.java, std::move(command),
                                                             pass.dirs.working_dir));
  if (auto ran = game::check_early_exit(started, pass.dirs.working_dir); !ran) {
    return base::fail(ran);
  }

  game::after_game_start(env.app, env.call.runtime, env.call.clock, env.shared.game,
                         std::move(started), pass.dirs.working_dir, game::after_launch_action(s),
                         env.watch);
  return PlayResult{std::string(accounts::mode_text(facts.mode)), std::nullopt, {}};
}

// Ends a failed flow for the page.
void report_failure(const async::JobContext& job, const base::Error& error) {
  job.report_failure(error);
}

// Sets `starting` when it is clear; false when a start already runs.
bool claim_start(PlayState& state) {
  std::lock_guard lock(state.starting_mutex);
  if (state.starting) return false;
  state.starting = true;
  state.last_progress.set(std::nullopt);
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
  return EarlyReads{runtime.run_blocking([]() -> base::Result<std::optional<auth::Session>> {
                      return auth::load_session();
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

// Whether a game process runs from `game_dir`, counted on the blocking pool;
// a count that fails counts as no game.
bool game_runs_from(const PlayEnv& env, const fs::path& game_dir) {
  auto count_games = env.watch.count_games;
  auto counted =
      env.call.runtime.run_blocking([count_games, game_dir] { return count_games(game_dir); });
  return async::wait_or(counted, std::uint64_t{0}) > 0;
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
    if (state->starting) last = state->last_progress.get();
  }
  if (last) events::emit_to(app, window, events::kInstallProgress, *last);
}

std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, facts::CallFacts call,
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

std::optional<PlayEnv> play_env(const webshell::AppHandlePtr& app, facts::CallFacts call) {
  if (!app || !facts::LateReads::available(call)) return std::nullopt;
  settings_file::Settings settings = facts::LateReads::settings(call);
  fs::path game_dir = gamedir::resolve_game_dir(settings);
  return play_env(app, std::move(call), std::move(settings), std::move(game_dir));
}

base::Result<PlayResult> run_play_flow(PlayEnv& env, const async::JobContext& job) {
  return flow_with(env, job, start_early_reads(env));
}

namespace {

base::Result<PlayResult> flow_with(PlayEnv& env, const async::JobContext& job, EarlyReads early) {
  const auto& config = env.call.config.values;
  const auto& client = env.call.http_client;

  // Settings, and how the player is signed in (the credential store is
  // asked once for the whole flow).
  const settings_file::Settings s = flow_settings(env);
  // A read that never ran (the program is ending): no guess at the sign-in.
  TM_ASSIGN_OR_RETURN(auto stored, async::wait_or(early.session, stopped()));
  const accounts::SignInFacts facts = accounts::sign_in_facts_with(config, s, std::move(stored));
  const bool official_mode = !facts.own_session();
  if (official_mode && !config.allow_official_launcher) {
    // The Microsoft sign-in is wanted but the build names no Azure application.
    if (accounts::azure_client_missing(config, s, facts.session.has_value()))
      return base::fail(
          base::Error(base::ErrorKind::not_configured, std::string(signin::ms::kNoClientIdText))
              .from(base::Service::signin)
              .because(base::Reason::signin_off));
    return base::fail(base::ErrorKind::refused, std::string(kOnlyThroughLauncherText));
  }

  // A session good for the start.
  std::optional<auth::Session> session;
  if (!official_mode) {
    job.report("auth", "Sessie controleren", 0, 1);
    // A refused refresh token signs the account out; the page drops it too.
    TM_ASSIGN_OR_RETURN(auto renewed, signin::ms::session_for_play(
                                          config, client, env.call.endpoints, env.account_store,
                                          env.call.clock, facts.session, [&env] {
                                            events::emit(env.app, events::kSignInExpired, {});
                                          }));
    session = std::move(renewed);
  }

  if (job.stop_requested()) return stopped();

  // The install pass, under the install lock. A background pass that holds
  // it goes on at full speed, so the player waits less.
  env.shared.background_pace->set(install::kFullSpeed);
  ForegroundPass progress(job);
  const install::InstallOptions options{env.call.runtime};
  base::Result<PassResult> pass;
  {
    std::lock_guard lock(env.install_lock);
    pass =
        install_pass(env, s, official_mode, progress, options, job.stop, std::move(early.manifest));
  }
  TM_RETURN_IF_ERROR(pass);
  if (job.stop_requested()) return stopped();
  const fs::path& game_dir = pass->dirs.working_dir;

  // Ready.
  install::emit_prefetch_progress(env.app, env.prefetch, {"ready", 100, std::string(kReadyLabel)});

  // The client's files.
  if (auto written = game::write_client_properties(game_dir, config, s,
                                                   {facts.website_active, facts.link_token});
      !written)
    return base::fail(written);
  if (auto applied = game::apply_settings_to_game(game_dir, s); !applied)
    return base::fail(applied);

  // The outfit.
  if (env.cosmetics) {
    auto uuid = accounts::find_player_uuid(session, client, env.call.endpoints);
    auto context =
        store::outfit_context(facts.website_active, *env.cosmetics, game_dir, env.call.clock);
    store::LaunchCosmetics launch{uuid, env.server_offline.get(), config.link_api_url, client};
    launch.load_token = [token = facts.link_token] { return token; };
    store::cosmetics_before_launch(context, launch);
  }

  // The server pack.
  if (auto packed = apply_server_pack(pass->fetched.manifest, s, game_dir); !packed)
    return base::fail(packed);

  // The game: through the official launcher, or started and watched here.
  if (job.stop_requested()) return stopped();
  if (official_mode) return official_branch(env, s, facts, *pass, job);
  return start_game(env, s, facts, *session, *pass, job);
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

void run_prefetch(PlayEnv& env, std::stop_token stop) {
  const settings_file::Settings s = flow_settings(env);
  if (!s.background_download) {
    install::emit_prefetch_progress(env.app, env.prefetch, {"off", 0, ""});
    return;
  }
  const auto& config = env.call.config.values;
  const bool official_mode = !accounts::read_sign_in_facts(config, s).own_session();
  if (official_mode && !config.allow_official_launcher) return;

  std::unique_lock lock(env.install_lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (start_in_progress(env.shared)) return;
  if (env.shared.game.running.load()) return;
  const fs::path game_dir = paths::game_dirs(env.game_dir).working_dir;
  if (game_runs_from(env, game_dir)) return;

  // Light on the machine and the line, until a play asks for full speed.
  env.shared.background_pace->set(install::kBackgroundSpeed);
  install::PrefetchReporter reporter(env.app, env.prefetch);
  BackgroundPass progress(reporter);
  reporter.start_pass();
  reporter.report_percent(0);
  const install::InstallOptions options{env.call.runtime, env.shared.background_pace};
  auto pass = install_pass(env, s, official_mode, progress, options, std::move(stop));
  if (pass) {
    logs::log_line("achtergrond-download: alles klaar");
    install::emit_prefetch_progress(env.app, env.prefetch,
                                    {"ready", 100, std::string(kReadyLabel)});
  } else {
    logs::log_line("achtergrond-download mislukt (later opnieuw): " + pass.error().text());
    install::emit_prefetch_progress(
        env.app, env.prefetch, {"error", 0, "Bijwerken lukte niet, Spelen probeert het opnieuw"});
  }
}

namespace {

void prefetch_round(std::weak_ptr<webshell::AppHandle> weak, const facts::CallFacts& call) {
  auto app = weak.lock();
  if (!app) return;
  if (auto env = play_env(app, call)) run_prefetch(*env, call.runtime.stop_token());
  app.reset();
  call.runtime.after(std::chrono::seconds(1800), [weak, call] { prefetch_round(weak, call); });
}

}  // namespace

void start_background_prefetch_loop(const webshell::AppHandlePtr& app, facts::CallFacts call,
                                    std::function<bool()> login_only) {
  std::weak_ptr<webshell::AppHandle> weak = app;
  auto& runtime = call.runtime;
  runtime.after(std::chrono::seconds(8), [weak, call = std::move(call), login_only] {
    if (login_only && login_only()) return;
    prefetch_round(weak, call);
  });
}

void start_prefetch_once(const webshell::AppHandlePtr& app, facts::CallFacts call) {
  auto& runtime = call.runtime;
  runtime.spawn([app, call = std::move(call)] {
    if (auto env = play_env(app, call)) run_prefetch(*env, call.runtime.stop_token());
  });
}

}  // namespace play
