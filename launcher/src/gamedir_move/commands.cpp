#include "launcher/src/gamedir_move/commands.h"

#include "launcher/src/gamedir_move/set_game_dir.h"

namespace gamedir_move {

command::CommandList commands() {
  using namespace command;
  return {
      task("set_game_dir", {arg::text("path"), arg::boolean("moveFiles")},
           [](Context& c) -> std::optional<Reply> {
             // A move may copy the whole game: it runs on the blocking pool.
             auto services = c.services_ptr();
             auto respond = c.responder();
             std::string path = c.args().text("path");
             bool move_files = c.args().boolean("moveFiles");
             c.runtime().spawn_blocking(
                 [services, respond, path, move_files, resolve = c.game_dir_resolver()] {
                   respond.answer(storage::storage_info_reply(
                       set_game_dir(path, move_files, resolve(), move_guards(*services))));
                 });
             return std::nullopt;
           }),
  };
}

}  // namespace gamedir_move
