#include "launcher/src/java/commands.h"

#include "launcher/src/java/java_download.h"

namespace java {

command::CommandList commands() {
  using namespace command;
  return {
      task("download_java",
           [](Context& c) -> base::Result<std::string> {
             auto app = c.app();
             return download_java(c.http(), c.endpoints(), c.game_dir(),
                                  c.services().java_runtime_locks,
                                  [app](const events::InstallProgress& progress) {
                                    events::emit(app, events::kInstallProgress, progress);
                                  });
           }),
  };
}

}  // namespace java
