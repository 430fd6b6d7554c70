#include "launcher/src/play/commands.h"

#include "launcher/src/play/play_flow.h"

namespace play {

command::CommandList commands() {
  using namespace command;
  return {
      task("play",
           [](Context& c) -> base::Result<PlayResult> {
             // The call's settings serve the whole flow: one read per play.
             auto env = play_env(c.app(), c.work_env(), c.settings(), c.game_dir_path().spelled());
             if (!env) return base::fail(workenv::not_ready());
             install::InstallProgressReporter page(c.app(), &env->shared.progress);
             return play(*env, c.job(&page));
           }),
      // Answers at once; the pass reports through "prefetch-progress".
      inline_command("prefetch_start",
                     [](Context& c) -> base::Result<void> {
                       start_prefetch_once(c.app(), c.work_env());
                       return {};
                     }),
  };
}

}  // namespace play
