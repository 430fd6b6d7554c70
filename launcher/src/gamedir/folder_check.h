#pragma once

// Whether a folder may be the game folder, judged by the folder it leads to
// (see folders.h), the one way to open it for work (open_game_dir), and
// whether the launcher made it.
//
// Everything the launcher writes into the game folder and every clean-up
// there would hit the player's own files if the game folder were the home
// folder, a folder holding it, a folder another user controls or the
// official launcher's folder. So the folder is judged when it is chosen and
// again at each use that writes or deletes (play, the background pass,
// clearing the cache, a move): it may have changed owner, or a link on its
// way may lead elsewhere, since it was chosen. The judgement is made on the
// folder as it is opened, and the opened folder is what the use then works
// in (paths::GameDir).
//
// A clean-up (jars the sync does not know, logs, crash reports, natives)
// goes further still: it deletes only in a folder the launcher made itself,
// which carries kMadeMarker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace gamedir {

// Why a folder may not be the game folder.
enum class FolderProblem {
  // It is named relative to some working folder, not in full.
  relative,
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
  // Other users could put or swap files on its way (ResolvedPath), or a
  // group other than the player's own may write in it.
  shared,
  // It exists and belongs to another user (not root).
  not_ours,
  // The player cannot write where it is, or would be made.
  not_writable,
};

// The folders a game folder may neither be nor hold for FolderProblem::
// personal: the player's own (platform::personal_folders), the root and the
// launcher's data folder.
std::vector<std::filesystem::path> personal_folders_and_ours();

// The first problem of `folder` in the order above, taken where it leads
// now; none when it may be the game folder. Nothing is created.
std::optional<FolderProblem> game_dir_problem(const std::filesystem::path& folder);

// Whether `folder` leads to a folder of the official launcher itself (one
// that holds one is FolderProblem::official too).
bool is_official_folder(const std::filesystem::path& folder);

// The refusal of a use of `game_dir` for `problem`: a Dutch sentence that
// names the folder, says why and what to do; kind no_access, reason
// game_folder (base::folder_refusal). A folder refused as shared because of
// a group's write permission (group_write) is told so, with the fix.
base::Error game_dir_refusal(FolderProblem problem, const std::filesystem::path& game_dir);

// Where `folder` is open to others (FolderProblem::shared) because a group
// with other users in it may write in a folder on its way, or in it: that
// folder, the group's name, and, when the folder is the player's own, the
// command that takes the group's write away ("chmod g-w <folder>").
struct GroupWrite {
  std::filesystem::path folder;
  std::string group;
  std::optional<std::string> fix;
};
std::optional<GroupWrite> group_write(const std::filesystem::path& folder);

// The game folder `game_dir`, judged and opened: for every use that writes
// into it or deletes from it, and for the readers of the files in it. The
// folder is taken one step at a time (folders.h, walk_path), judged as
// game_dir_problem does on what the walk opened, and, with MakeFolders::yes,
// made where it is missing (each new step opened without following a link).
// The player's own link at `mods`, `resourcepacks` or `screenshots`
// (paths::kMovableContentFolders) is judged the same way where it leads, and
// a use below it refused with its sentence when it may not be used
// (link_refusal). Errors: the refusal of the folder's problem;
// not_found (os error) for a missing folder with MakeFolders::no; the os
// error of a folder that cannot be made or opened.
base::Result<paths::GameDir> open_game_dir(const std::filesystem::path& game_dir,
                                           base::MakeFolders make = base::MakeFolders::yes);

// open_game_dir for a reader: none when the folder is not there (yet).
base::Result<std::optional<paths::GameDir>> open_game_dir_if_present(
    const std::filesystem::path& game_dir);

// The refusal of a use below the link `link` (an entry of the game folder)
// that leads to `target`, for `problem`; kind no_access, reason game_folder.
base::Error link_refusal(FolderProblem problem, const std::filesystem::path& link,
                         const std::filesystem::path& target);

// In a game folder the launcher made (created, or took while it held
// nothing of anyone else): "1\n".
inline constexpr std::string_view kMadeMarker = ".tavenmoor-made";
// Present in a game folder once the move of older layouts into it has been
// done: "1\n".
inline constexpr std::string_view kMigratedMarker = ".tavenmoor-migrated";
// The readme every game folder gets, written only when missing.
inline constexpr std::string_view kReadmeMarker = ".tavenmoor-dir";

// Whether the game folder is one the launcher made: it carries the marker
// as a regular file (a link of that name does not count), or it is the
// default game folder, the launcher's by its name and place (a real folder
// there, not a link).
bool made_by_launcher(const paths::GameDir& game);
// The same for a folder only looked at (a folder about to be moved away).
bool made_by_launcher(const std::filesystem::path& folder);

// Puts the marker into the game folder when it has none.
base::Result<void> mark_made(const paths::GameDir& game);

// Whether `folder` is missing, or a folder that holds nothing but the
// launcher's own marker files: a folder the launcher may take as made.
bool new_or_empty(const std::filesystem::path& folder);
bool new_or_empty(const paths::GameDir& game);

}  // namespace gamedir
