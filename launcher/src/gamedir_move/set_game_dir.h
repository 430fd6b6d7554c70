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
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/storage/storage.h"

namespace gamedir_move {

inline constexpr std::string_view kRelativeFolderText =
    "Kies een volledige map, bijvoorbeeld /home/speler/Spellen/.zelk.";
inline constexpr std::string_view kMinecraftFolderText =
    "Kies niet de map van de officiële Minecraft Launcher (.minecraft), en ook geen map waarin die "
    "ligt.";
inline constexpr std::string_view kInsideCurrentText =
    "De nieuwe map mag niet in de huidige ZELK-map liggen.";
inline constexpr std::string_view kPersonalFolderText =
    "Kies niet je thuismap, de hoofdmap (/), je bureaublad, een map met je instellingen of "
    "gegevens (zoals ~/.config) of de map van de launcher, en ook geen map waarin een daarvan "
    "ligt.";
inline constexpr std::string_view kTemporaryFolderText =
    "Kies geen map voor tijdelijke bestanden (zoals /tmp of je sessiemap onder /run/user), en "
    "ook geen map waarin zo'n map ligt.";
inline constexpr std::string_view kSystemFolderText =
    "Kies geen map van het systeem (zoals /etc, /usr, /dev of /run) of een map die alle "
    "gebruikers delen (zoals /dev/shm of /var/tmp), en ook geen map waarin zo'n map ligt.";
inline constexpr std::string_view kSharedFolderText =
    "Kies geen map waarin ook andere gebruikers van deze computer bestanden kunnen neerzetten of "
    "vervangen, en ook geen map daarbinnen die niet van jou is.";
inline constexpr std::string_view kOtherUsersFolderText =
    "Deze map is van een andere gebruiker van deze computer. Kies een map die van jou is.";
inline constexpr std::string_view kNotWritableText =
    "In deze map mag je geen bestanden maken. Kies een map waarin je zelf mag schrijven, "
    "bijvoorbeeld een map in je thuismap.";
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
// (gamedir::normalise_spelling), and judged by the folder it leads to
// (gamedir::game_dir_problem), each problem with its sentence above. A
// folder made now, or empty, gets gamedir::kMadeMarker; moved contents carry
// their own.
//
// Whatever fails, the player's files are where "clientDir" says: a copy is
// removed again when the setting cannot be saved (the original is deleted
// only after the save), and a renamed folder is renamed back.
base::Result<storage::StorageInfo> set_game_dir(std::string_view path, bool move_files,
                                                const settings_file::Settings& settings,
                                                const std::filesystem::path& current,
                                                const MoveGuards& guards);

}  // namespace gamedir_move
