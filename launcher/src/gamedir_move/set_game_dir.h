#pragma once

// The player's move of the game folder to another place: the checks, the
// move itself (one rename, or a copy across file systems) and the setting
// "clientDir" that every later use of the game folder follows.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/gamedir/choice.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/storage/storage.h"

namespace gamedir_move {

using gamedir::kMinecraftFolderText;
using gamedir::kNotWritableText;
using gamedir::kOtherUsersFolderText;
using gamedir::kPersonalFolderText;
using gamedir::kRelativeFolderText;
using gamedir::kSharedFolderText;
using gamedir::kSystemFolderText;
using gamedir::kTemporaryFolderText;
inline constexpr std::string_view kInsideCurrentText =
    "De nieuwe map mag niet in de huidige ZELK-map liggen.";
inline constexpr std::string_view kHoldsCurrentText =
    "De nieuwe map mag de huidige ZELK-map niet bevatten.";
inline constexpr std::string_view kCurrentIsPersonalText =
    "De huidige ZELK-map is of bevat een persoonlijke map, een map voor tijdelijke bestanden of "
    "een map van het systeem; die verplaatsen we niet. Kies de nieuwe map zonder je bestanden te "
    "verplaatsen.";
inline constexpr std::string_view kStartInProgressText = "Er loopt al een start.";
inline constexpr std::string_view kInstallBusyText =
    "Er wordt nog bijgewerkt; probeer het zo opnieuw.";
inline constexpr std::string_view kGameRunsText = "Sluit eerst het spel af.";
inline constexpr std::string_view kNotEmptyText =
    "De gekozen map is niet leeg. Kies een lege map om je ZELK-map te verplaatsen.";

// What the move must respect of the rest of the launcher.
struct MoveGuards {
  // Tried, never waited for: while it is held something installs.
  async::Mutex& install_lock;
  // Waited for: the one-time migration may be moving files.
  async::Mutex& game_folder_lock;
  // Whether a game start is under way.
  std::function<bool()> start_in_progress;
};

// Switches the game folder from `current` (the game folder of the call's
// `settings`) to `path` (trimmed; empty: the default folder), with
// `move_files` moving the current folder's contents there first. Answers the
// storage figures of the folders as they are afterwards. Blocking.
//
// The path is judged, and saved, in its plain spelling
// (gamedir::chosen_spelling: a /proc spelling as the folder it names), and
// judged by the folder it leads to (gamedir::game_dir_problem), each problem
// with its sentence (gamedir/choice.h and above). Everything written into the
// chosen folder goes into the folder the check opened (gamedir::open_game_dir).
// A folder made now, or empty, gets gamedir::kMadeMarker; moved contents
// carry their own, and the data folder's record of what the launcher placed
// there follows them.
//
// Whatever fails, the player's files are where "clientDir" says: a copy is
// removed again when the setting cannot be saved (the original is deleted
// only after the save), and a renamed folder is renamed back.
base::Result<storage::StorageInfo> set_game_dir(std::string_view path, bool move_files,
                                                const settings_file::Settings& settings,
                                                const std::filesystem::path& current,
                                                const MoveGuards& guards);

}  // namespace gamedir_move
