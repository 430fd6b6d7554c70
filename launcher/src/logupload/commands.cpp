#include "launcher/src/logupload/commands.h"

#include "launcher/src/identity/identity.h"
#include "launcher/src/logupload/log_upload.h"

namespace logupload {

command::CommandList commands() {
  using namespace command;
  return {
      task("upload_log",
           [](Context& c) -> base::Result<std::string> {
             // A game folder that may not be used has no log of the game's.
             auto game = c.game_dir_if_present();
             return upload_log(c.config().values, c.http(),
                               game ? *game : std::optional<paths::GameDir>(), identity::kVersion);
           }),
  };
}

}  // namespace logupload
