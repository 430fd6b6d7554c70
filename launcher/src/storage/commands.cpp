#include "launcher/src/storage/commands.h"

#include "launcher/src/storage/storage.h"

namespace storage {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(
          task("storage_info",
               [](Context& c) -> std::optional<Reply> { return storage_info(c.game_dir()); })),
      stateless(task("clear_cache",
                     [](Context& c) -> std::optional<Reply> { return clear_cache(c.game_dir()); })),
  };
}

}  // namespace storage
