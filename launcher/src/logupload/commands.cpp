#include "launcher/src/logupload/commands.h"

#include "launcher/src/identity/identity.h"
#include "launcher/src/logupload/log_upload.h"

namespace logupload {

command::CommandList commands() {
  using namespace command;
  return {
      task("upload_log",
           [](Context& c) -> std::optional<Reply> {
             const auto& s = c.services();
             return upload_log(s.config.values, s.http_client, c.game_dir(), identity::kVersion);
           }),
  };
}

}  // namespace logupload
