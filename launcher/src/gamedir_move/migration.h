#pragma once

// The one-time move of older layouts into the game folder, and the marker
// files that a game folder carries.
//
// Older launchers kept the game's sub-folders straight in the data folder,
// and the game itself in the data folder's "game" or in a folder named by the
// old setting "gameDir". prepare_game_dir moves all of that into the game
// folder once, under the game-folder lock, and marks the folder as done, so
// every later run is one look at the marker.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"

namespace gamedir_move {

using gamedir::kMigratedMarker;
using gamedir::kReadmeMarker;
inline constexpr std::string_view kReadmeText =
    "ZELK-map: hier staat alles van de ZELK Client. Start het spel via de ZELK RP Launcher.\n";

// The app's hold on the game folder (a managed state, one per app).
struct GameFolderState {
  // Held while game files change places: by the one-time migration for its
  // whole run and by the game-folder move.
  async::Mutex lock;
  // Whether a game start is under way, which a move must not cut into; the
  // composition root connects it to the play module's claim. None: never.
  std::function<bool()> start_in_progress;
};

// In the data folder once the launcher has looked at the game folder an
// older version left, which may predate kMadeMarker: "1\n".
inline constexpr std::string_view kAdoptedFlag = "game-folder-adopted";

// The game folder that `settings()` (asked once the lock is held) names,
// after the one-time migration when it is still due; an old "gameDir" in
// them says where the game was. Takes `game_folder_lock` for its whole run
// and blocks: call it on a plain thread or the blocking pool.
//
// The folder is judged and opened first (gamedir::open_game_dir, made when
// missing): a folder that may not be the game folder (any more) is refused
// with its Dutch sentence, and nothing is written into it. Otherwise it gets
// gamedir::kMadeMarker when the launcher may know it made it: it is missing
// or empty now, or, once (kAdoptedFlag), the data folder holds the record of
// what an older version placed there (gamedir::has_placed_record). Nothing
// in the game folder itself counts as proof: not its list of managed files,
// nor its migration marker.
//
// Problems of the migration itself are logged and do not fail it: a run that
// is put off (a game still runs from the old folder) or fails leaves no
// migration marker, so the next run tries again. Old folders that hold the
// game folder or the data folder, that are the home or an XDG base folder, or
// that lie inside the game folder are not emptied into it (that would move a
// folder into itself); the log says so and the run is marked done all the
// same.
base::Result<paths::GameDir> prepare_game_dir(
    async::Mutex& game_folder_lock, const std::function<settings_file::Settings()>& settings);

// The start-up entry: prepare_game_dir with the folder dropped and a refusal
// logged.
void migrate_game_folder(async::Mutex& game_folder_lock,
                         const std::function<settings_file::Settings()>& settings);

// Moves one file or folder to `target` (below the game folder; its folders
// are made as needed) when nothing at all is there yet:
// true moved, false left where it is (the target exists, or across file
// systems the source is a pipe, socket or device). A rename where the file
// system allows it, else a copy and then the source's removal (a link is
// copied as a link); a folder copy that fails removes what it made of the
// target. Errors: the system's
// text when the target's folder cannot be made, "{source} kopiëren mislukt:
// {error}" when the copy fails.
base::Result<bool> move_entry(const std::filesystem::path& source, const base::PathBelow& target);

// Puts the readme marker into the game folder when it has none. Every failure
// is ignored.
void write_game_dir_readme(const paths::GameDir& game);

}  // namespace gamedir_move
