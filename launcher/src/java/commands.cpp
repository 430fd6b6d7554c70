#include "launcher/src/java/commands.h"

#include "launcher/src/java/java_download.h"

namespace java {

command::CommandList commands() {
  using namespace command;
  return {
      task("download_java",
           [](Context& c) -> base::Result<std::string> {
             auto locks = c.state<RuntimeLocks>();
             if (!locks) return base::fail(base::ErrorKind::busy, std::string(kNoStateText));
             return download_java(c.http(), c.endpoints(), c.game_dir(), *locks);
           }),
  };
}

}  // namespace java
