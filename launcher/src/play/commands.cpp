#include "launcher/src/play/commands.h"

#include "launcher/src/play/play_flow.h"

namespace play {

namespace {

// The call's facts of a command.
PlayCall play_call(const command::Context& c) {
  return PlayCall{c.config(), c.http(), c.endpoints(), c.runtime(), c.clock(), c.settings_reader()};
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("play",
           [](Context& c) -> base::Result<PlayResult> {
             // The call's settings serve the whole flow: one read per play.
             auto env = play_env(c.app(), play_call(c), c.settings(), c.game_dir());
             if (!env) return base::fail(base::ErrorKind::busy, std::string(kNoStateText));
             install::InstallProgressReporter page(c.app(), &env->shared.last_progress);
             return play(*env, c.job(&page));
           }),
      // Answers at once; the pass reports through "prefetch-progress".
      inline_command("prefetch_start",
                     [](Context& c) -> base::Result<void> {
                       start_prefetch_once(c.app(), play_call(c));
                       return {};
                     }),
  };
}

}  // namespace play
