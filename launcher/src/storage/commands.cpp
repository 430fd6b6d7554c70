/*
 * Binds two commands to storage.h: one measures the launcher's storage, the other clears the cache
 * and returns the new measurement.
 */
#include "launcher/src/storage/commands.h"

#include "launcher/src/storage/storage.h"

namespace storage {

command::CommandList commands() {
  using namespace command;
  return {
      task("storage_info",
           [](Context& c) -> base::Result<StorageInfo> {
             return measure_storage(c.game_dir_path().spelled(), c.settings().max_cache_mb);
           }),
      task("clear_cache",
           [](Context& c) -> base::Result<StorageInfo> {
             // A failure here ends the command before anything is deleted.
             TM_ASSIGN_OR_RETURN(auto game, c.game_dir());
             return clear_cache(game, c.settings().max_cache_mb);
           }),
  };
}

}  // namespace storage
