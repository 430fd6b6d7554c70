#include "launcher/src/logupload/commands.h"

#include "launcher/src/identity/identity.h"
#include "launcher/src/logupload/log_upload.h"

namespace logupload {

command::CommandList commands() {
  using namespace command;
  return {
      task("upload_log",
           [](Context& c) -> base::Result<std::string> {
             return upload_log(c.config().values, c.http(), c.game_dir_path(), identity::kVersion);
           }),
  };
}

}  // namespace logupload
