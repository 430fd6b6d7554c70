#include "launcher/src/storage/commands.h"

#include "launcher/src/storage/storage.h"

namespace storage {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(task("storage_info", {},
                     [](Context&) -> std::optional<Reply> { return storage_info(); })),
      stateless(
          task("clear_cache", {}, [](Context&) -> std::optional<Reply> { return clear_cache(); })),
  };
}

}  // namespace storage
