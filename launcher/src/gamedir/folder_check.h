#pragma once

// Whether a folder may be the game folder, judged by the folder it leads to
// (see folders.h), and whether the launcher made it.
//
// Everything the launcher writes into the game folder and every clean-up
// there would hit the player's own files if the game folder were the home
// folder, a folder holding it, a folder another user controls or the
// official launcher's folder. So the folder is judged when it is chosen and
// again at each use that writes or deletes (play, the background pass,
// clearing the cache, a move): it may have changed owner, or a link on its
// way may lead elsewhere, since it was chosen.
//
// A clean-up (jars the sync does not know, logs, crash reports, natives)
// goes further still: it deletes only in a folder the launcher made itself,
// which carries kMadeMarker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace gamedir {

// Why a folder may not be the game folder.
enum class FolderProblem {
  // It is, or holds, a folder of the player's that holds far more than a
  // game: the home folder, an XDG base folder, ~/.local/bin, the desktop,
  // the applications folder, the launcher's data folder, or the root.
  personal,
  // ... the session's runtime folder, $TMPDIR or /tmp.
  temporary,
  // ... a folder of the system or one every user shares.
  system,
  // ... the official Minecraft Launcher's folder (its own or its Flatpak's).
  official,
  // Other users could put or swap files on its way (ResolvedPath).
  shared,
  // It exists and belongs to another user (not root).
  not_ours,
  // The player cannot write where it is, or would be made.
  not_writable,
};

// The first problem of `folder` in the order above, taken where it leads
// now; none when it may be the game folder. Nothing is created.
std::optional<FolderProblem> game_dir_problem(const std::filesystem::path& folder);

// The refusal of a use of `game_dir` for `problem`: a Dutch sentence that
// names the folder and says why; kind no_access.
base::Error game_dir_refusal(FolderProblem problem, const std::filesystem::path& game_dir);

// For every use that writes into or deletes from the game folder: the
// refusal of its problem, if it has one.
base::Result<void> check_game_dir_for_use(const std::filesystem::path& game_dir);

// In a game folder the launcher made (created, or took while it held
// nothing of anyone else): "1\n".
inline constexpr std::string_view kMadeMarker = ".tavenmoor-made";
// Present in a game folder once the move of older layouts into it has been
// done: "1\n".
inline constexpr std::string_view kMigratedMarker = ".tavenmoor-migrated";
// The readme every game folder gets, written only when missing.
inline constexpr std::string_view kReadmeMarker = ".tavenmoor-dir";

// Whether the game folder `game_dir`, open as `game_fd`, is one the launcher
// made: it carries the marker as a regular file (a link of that name does
// not count), or it is the default game folder, the launcher's by its name
// and place (a real folder there, not a link).
bool made_by_launcher(int game_fd, const std::filesystem::path& game_dir);
bool made_by_launcher(const std::filesystem::path& game_dir);

// Puts the marker into the existing folder `game_dir` when it has none.
base::Result<void> mark_made(const std::filesystem::path& game_dir);

// Whether `folder` is missing, or a folder that holds nothing but the
// launcher's own marker files: a folder the launcher may take as made.
bool new_or_empty(const std::filesystem::path& folder);

}  // namespace gamedir
