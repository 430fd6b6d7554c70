#include "launcher/src/java/commands.h"

#include "base/result/result.h"
#include "launcher/src/java/java_download.h"

namespace java {

command::CommandList commands() {
  using namespace command;
  return {
      task("download_java",
           [](Context& c) -> base::Result<std::string> {
             auto locks = c.state<RuntimeLocks>();
             if (!locks) return base::fail(workenv::not_ready());
             // The runtime goes into the game folder, and is run from there.
             TM_ASSIGN_OR_RETURN(auto game, c.game_dir());
             return download_java(c.http(), c.endpoints(), game, *locks);
           }),
  };
}

}  // namespace java
