#pragma once

// A game folder the player chooses (set_game_dir, or clientDir in the
// settings the page saves): how it is stored and the sentence that refuses
// one that may not be the game folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/gamedir/folder_check.h"

namespace gamedir {

inline constexpr std::string_view kRelativeFolderText =
    "Kies een volledige map, bijvoorbeeld /home/speler/Spellen/.zelk.";
inline constexpr std::string_view kMinecraftFolderText =
    "Kies niet de map van de officiële Minecraft Launcher (.minecraft).";
inline constexpr std::string_view kHoldsMinecraftFolderText =
    "Kies geen map waarin de map van de officiële Minecraft Launcher (.minecraft) ligt.";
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

// The folder the player chose, as it is judged and stored: `spelled`
// trimmed (empty: the default game folder) and made plain
// (normalise_spelling). A spelling through /proc (such as /proc/self/cwd)
// names another folder for every process that reads it: it is replaced by
// the folder it leads to now.
std::filesystem::path chosen_spelling(std::string_view spelled);

// The sentence that refuses a chosen folder by its spelling alone: a
// relative one, or one named .minecraft; none otherwise.
std::optional<std::string_view> spelling_refusal(const std::filesystem::path& chosen);

// The sentence that refuses the chosen folder `chosen` with `problem`: for a
// folder that is or holds one of the player's own (FolderProblem::personal),
// the one it is or holds, by name and path ("Kies niet je thuismap
// (/home/speler) …"), and where to go instead; for one refused as shared
// because of a group's write permission (group_write), where and how to take
// that away.
std::string chosen_refusal(FolderProblem problem, const std::filesystem::path& chosen);

// The refusal of a chosen folder with `text`, one of the sentences above
// (kind invalid, reason game_folder).
base::Error choice_refusal(std::string_view text);

// A chosen folder judged as a choice: chosen_spelling, then the refusal by
// spelling and by where it leads (game_dir_problem), each as its
// choice_refusal. The folder to store.
base::Result<std::filesystem::path> judge_choice(std::string_view spelled);

}  // namespace gamedir
