/*
 * Downloads and installs what a play will need ahead of time, while no start or game is busy. A
 * first round is set for 8 seconds after the loop starts, and each round sets the next one 1800
 * seconds after its own pass has ended, so the loop's rounds do not overlap. The page can also ask
 * for a single pass. Both routes meet in run_prefetch, where the install lock keeps two passes
 * apart.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/async/runtime.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/flow_steps.h"
#include "launcher/src/play/install_pass.h"
#include "launcher/src/play/play_flow.h"

// The background install pass and the loop that runs it.
namespace play {

namespace fs = std::filesystem;

void run_prefetch(PlayEnv& env, std::stop_token stop) {
  const settings_file::Settings s = flow_settings(env);
  if (!s.background_download) {
    install::emit_prefetch_progress(env.app, env.prefetch, {events::PrefetchState::off, 0, ""});
    return;
  }
  const auto& config = env.call.config.values;
  const bool official_mode =
      !accounts::read_sign_in_facts(config, s, env.call.secrets).own_session();
  if (official_mode && !config.allow_official_launcher) return;

  // Tried, not waited for: whoever holds the lock is already installing, so this pass gives up
  // without an event. Once taken, it is held until the function returns, past the final event.
  std::unique_lock lock(env.install_lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (start_in_progress(env.shared)) return;
  if (env.shared.game.running.load()) return;
  const fs::path game_dir = paths::game_dirs(env.game_dir).working_dir;
  // Asks the processes themselves, after the cheaper flags, since a game can run from this folder
  // without the running flag being set.
  if (game_runs_from(env, game_dir)) return;

  // Light on the machine and the line, until a play asks for full speed.
  env.shared.background_pace->set(install::kBackgroundSpeed);
  // A start that waits for the lock meanwhile shows this pass's work.
  install::PrefetchReporter reporter(env.app, env.prefetch, &env.shared.progress.pass);
  reporter.start_pass();
  const install::InstallOptions options{env.call.runtime, env.shared.background_pace};
  auto pass = install_pass(env, s, official_mode, reporter, options, std::move(stop));
  if (pass) {
    logs::log_line("achtergrond-download: alles klaar");
    install::emit_prefetch_progress(env.app, env.prefetch,
                                    {events::PrefetchState::ready, 100, std::string(kReadyLabel)});
  } else {
    logs::log_line("achtergrond-download mislukt (later opnieuw): " + pass.error().text());
    install::PrefetchStatus failed{events::PrefetchState::error, 0,
                                   "Bijwerken lukte niet, Spelen probeert het opnieuw"};
    failed.failure = base::json::WireFailure::of(pass.error());
    install::emit_prefetch_progress(env.app, env.prefetch, failed);
  }
}

namespace {

// Holds the app only for the length of a pass. The waiting timer keeps a weak pointer, so it does
// not keep the app alive, and a round that finds the app gone ends the loop by setting no new
// timer.
void prefetch_round(std::weak_ptr<webshell::AppHandle> weak, const workenv::WorkEnv& call) {
  auto app = weak.lock();
  if (!app) return;
  if (auto env = play_env(app, call)) run_prefetch(*env, call.runtime.stop_token());
  app.reset();
  call.runtime.after(std::chrono::seconds(1800), [weak, call] { prefetch_round(weak, call); });
}

}  // namespace

void start_background_prefetch_loop(const webshell::AppHandlePtr& app, workenv::WorkEnv call,
                                    std::function<bool()> login_only) {
  std::weak_ptr<webshell::AppHandle> weak = app;
  auto& runtime = call.runtime;
  // login_only is asked once, when the 8 seconds are over; a yes means no round runs at all.
  runtime.after(std::chrono::seconds(8), [weak, call = std::move(call), login_only] {
    if (login_only && login_only()) return;
    prefetch_round(weak, call);
  });
}

void start_prefetch_once(const webshell::AppHandlePtr& app, workenv::WorkEnv call) {
  auto& runtime = call.runtime;
  runtime.spawn([app, call = std::move(call)] {
    if (auto env = play_env(app, call)) run_prefetch(*env, call.runtime.stop_token());
  });
}

}  // namespace play
