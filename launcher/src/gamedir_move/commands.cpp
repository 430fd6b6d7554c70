/*
 * Offers the single command set_game_dir. Its arguments are parsed through a JSON table, the
 * install lock and the game-folder state are looked up among the app's managed states, and the
 * move then runs on the blocking pool. The reply therefore takes one of two ways: at once when a
 * state is not there, or later through the responder.
 */
#include "launcher/src/gamedir_move/commands.h"

#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/gamedir_move/set_game_dir.h"
#include "launcher/src/install/install_lock.h"

namespace gamedir_move {

namespace {

namespace json = base::json;

// Both fields are required: a call with only "path" is refused by name of the absent key and never
// reaches the handler.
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
            auto install = c.state<install::InstallLock>();
            auto folder = c.state<GameFolderState>();
            if (!install || !folder) return base::fail(workenv::not_ready());
            // A move may copy the whole game: it runs on the blocking pool.
            c.runtime().spawn_blocking([install, folder, respond = c.responder(), path = a.path,
                                        move_files = a.move_files, settings = c.settings(),
                                        current = c.game_dir_path().spelled()] {
              const MoveGuards guards{*install, folder->lock, folder->start_in_progress};
              auto moved = set_game_dir(path, move_files, settings, current, guards);
              respond.answer(moved ? Reply(reply_answer(*moved))
                                   : Reply(base::fail(std::move(moved))));
            });
            // No value means that the answer is still to come: the task on the pool gives it
            // through the responder.
            return std::nullopt;
          })),
  };
}

}  // namespace gamedir_move
