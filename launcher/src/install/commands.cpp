/*
 * Answers the page's two install queries, the prefetch status and the server-offline flag, by
 * reading cells held in the command context. Both handlers run inline and change nothing.
 */
#include "launcher/src/install/commands.h"

#include "base/result/result.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"

namespace install {

command::CommandList commands() {
  using namespace command;
  return {
      inline_command("prefetch_status",
                     [](Context& c) -> base::Result<PrefetchStatus> {
                       auto cell = c.state<PrefetchStatusCell>();
                       // An absent cell is an error, so the page cannot mistake it for a real
                       // status.
                       if (!cell) return base::fail(workenv::not_ready());
                       return cell->get();
                     }),
      inline_command("server_offline",
                     [](Context& c) -> base::Result<bool> {
                       auto flag = c.state<ServerOfflineFlag>();
                       if (!flag) return base::fail(workenv::not_ready());
                       return flag->get();
                     }),
  };
}

}  // namespace install
