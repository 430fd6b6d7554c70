#include "launcher/src/install/commands.h"

#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"

namespace install {

command::CommandList commands() {
  using namespace command;
  return {
      inline_command("prefetch_status",
                     [](Context& c) -> std::optional<Reply> {
                       auto cell = c.state<PrefetchStatusCell>();
                       if (!cell) return Reply(std::unexpected(std::string(kNoStateText)));
                       return prefetch_status(*cell);
                     }),
      inline_command("server_offline",
                     [](Context& c) -> std::optional<Reply> {
                       auto flag = c.state<ServerOfflineFlag>();
                       if (!flag) return Reply(std::unexpected(std::string(kNoStateText)));
                       return server_offline(*flag);
                     }),
  };
}

}  // namespace install
