#include "launcher/src/ping/commands.h"

#include "launcher/src/ping/server_offline.h"

namespace ping {

command::CommandList commands() {
  using namespace command;
  return {
      inline_command("server_offline", {}, [](Context& c) -> std::optional<Reply> {
        auto flag = c.state<ServerOfflineFlag>();
        if (!flag) return Reply(std::unexpected(std::string(kNoStateText)));
        return server_offline(*flag);
      }),
  };
}

}  // namespace ping
