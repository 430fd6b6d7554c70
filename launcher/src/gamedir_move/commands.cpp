#include "launcher/src/gamedir_move/commands.h"

#include "launcher/src/gamedir_move/set_game_dir.h"

namespace gamedir_move {

namespace {

namespace json = base::json;

struct SetGameDirArgs {
  std::string path;
  bool move_files;
  static const json::Table<SetGameDirArgs>& table() {
    static const json::Table<SetGameDirArgs> table{
        "SetGameDirArgs",
        {json::required_field("path", &SetGameDirArgs::path),
         json::required_field("moveFiles", &SetGameDirArgs::move_files)}};
    return table;
  }
};

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      replies_with<storage::StorageInfo>(task<SetGameDirArgs>(
          "set_game_dir",
          [](Context& c, const SetGameDirArgs& a) -> std::optional<Reply> {
            // A move may copy the whole game: it runs on the blocking pool.
            auto services = c.services_ptr();
            auto respond = c.responder();
            std::string path = a.path;
            bool move_files = a.move_files;
            c.runtime().spawn_blocking(
                [services, respond, path, move_files, resolve = c.game_dir_resolver()] {
                  auto moved = set_game_dir(path, move_files, resolve(), move_guards(*services));
                  respond.answer(moved ? Reply(reply_answer(*moved))
                                       : Reply(base::fail(std::move(moved))));
                });
            return std::nullopt;
          })),
  };
}

}  // namespace gamedir_move
