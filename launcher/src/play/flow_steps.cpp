/*
 * Runs the folder work of a play or pass on the blocking pool and waits for the answer, with a
 * fallback for a wait that yields none.
 */
#include "launcher/src/play/flow_steps.h"

#include <cstdint>
#include <string>

#include "base/async/runtime.h"
#include "launcher/src/gamedir_move/migration.h"

namespace play {

namespace fs = std::filesystem;

std::unexpected<base::Error> stopped() {
  return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
}

base::Result<paths::GameDir> prepared_game_dir(PlayEnv& env, const settings_file::Settings& s) {
  auto& lock = env.game_folder.lock;
  // The job borrows the lock and the settings by reference, so both must outlive it;
  // game_runs_from gives its job copies instead.
  auto job = env.call.runtime.run_blocking([&lock, &s]() -> base::Result<paths::GameDir> {
    return gamedir_move::prepare_game_dir(lock, [&s] { return s; });
  });
  return async::wait_or(job, stopped());
}

bool game_runs_from(const PlayEnv& env, const fs::path& game_dir) {
  auto count_games = env.watch.count_games;
  auto counted =
      env.call.runtime.run_blocking([count_games, game_dir] { return count_games(game_dir); });
  return async::wait_or(counted, std::uint64_t{0}) > 0;
}

}  // namespace play
