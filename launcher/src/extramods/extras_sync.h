#pragma once

// The copy of the player's enabled extra mods into the game's mods folder,
// run by every install pass (the play flow and the background pass).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/async/job.h"
#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/paths/game_dir.h"

namespace extramods {

// The stage and label of the sync's reports: after each record, the records
// handled so far of their number.
inline constexpr std::string_view kExtrasStage = "extras";
inline constexpr std::string_view kExtrasLabel = "Extra mods klaarzetten";

// Brings <game>/mods in line with the extra-mods file:
//  - an enabled extra is checked against its recorded SHA-512 in mods-extra
//    and copied into mods unless an identical copy is there already; the
//    copy goes into the record of placed files (gamedir/placed_record.h),
//    and a different file of that name that is not the launcher's
//    (gamedir::is_ours) is not replaced: its refusal ends the pass;
//  - a disabled extra's copy in mods is deleted (remove_placed_copy);
//  - an extra whose file name is one of `manifest_names` (the last path
//    component of every `files` entry of the launcher manifest) belongs to
//    the server's content and is left alone;
//  - a record with an unusable file name is passed over (and logged).
// Gives the keep-set: the file names of the enabled extras now in mods, which
// the content clean-up must not delete. Errors: "{title} is beschadigd;
// installeer hem opnieuw bij Mods" for a missing or changed jar in
// mods-extra, the refusal of a mods-extra (or a folder on the way to mods)
// that is no real folder, and the I/O error text when mods cannot be made or
// a copy fails; the pass stops at the first. Blocking file work: call it on the blocking
// pool or inside the install pass's own task. Takes no lock. Reports to
// `progress` when one is given.
base::Result<std::set<std::string>> sync_extra_mods(const paths::GameDir& game_dir,
                                                    const std::set<std::string>& manifest_names,
                                                    async::ProgressSink* progress = nullptr);

// Deletes the copy of `mod` in <game>/mods that the launcher placed there:
// only a regular file of that name (a link, FIFO or folder is not ours) that
// is the launcher's (gamedir::is_ours: a game folder it made with a mods
// folder of its own, or the very file the record of placed files names). A jar
// of the player's that has the same name stays (the log says so), also when
// its bytes are the extra's. `mods` may be the player's link to another
// disk, judged when the game folder was opened; nothing else on the way is
// followed. Failures are ignored.
void remove_placed_copy(const paths::GameDir& game_dir, const InstalledMod& mod);

// The last component of a manifest path ("/" and "\" both separate).
std::string_view last_path_component(std::string_view path);

// The manifest names for sync_extra_mods from the manifest's `files` (any
// records with a `path` text): the last component of each path.
template <class Files>
std::set<std::string> manifest_file_names(const Files& files) {
  std::set<std::string> names;
  for (const auto& f : files) names.emplace(last_path_component(f.path));
  return names;
}

}  // namespace extramods
