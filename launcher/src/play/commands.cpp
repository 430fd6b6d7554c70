#include "launcher/src/play/commands.h"

#include "launcher/src/play/play_flow.h"

namespace play {

command::CommandList commands() {
  using namespace command;
  return {
      task("play",
           [](Context& c) -> base::Result<PlayResult> {
             auto env = play_env(c.app(), [&c] { return c.game_dir(); });
             if (!env) return base::fail(base::ErrorKind::busy, std::string(kNoStateText));
             install::InstallProgressReporter page(c.app());
             return play(*env, c.job(&page));
           }),
      // Answers at once; the pass reports through "prefetch-progress".
      inline_command("prefetch_start",
                     [](Context& c) -> base::Result<events::Nothing> {
                       start_prefetch_once(c.app(), c.runtime());
                       return events::Nothing{};
                     }),
  };
}

}  // namespace play
