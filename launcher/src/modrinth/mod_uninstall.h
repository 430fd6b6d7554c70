#pragma once

// Removing one extra mod, and the dependencies nothing needs any more.

#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

// Drops the first record with this project id and deletes its jar from
// mods-extra and its copy from mods (extramods::remove_placed_copy; a file
// that will not go is passed over). Only regular files go, never through a
// link (save the player's link in place of mods). A name in `server_files`
// (the server's own files in mods) is never deleted from mods: that file is
// the server's content. Does not save.
void remove_mod(const paths::GameDir& game_dir, extramods::ExtraMods& extra_mods,
                std::string_view project_id, const std::set<std::string>& server_files);

// Uninstalls the mod named by project id or slug unless an installed mod
// still needs it ("{title} is nodig voor {titles}"), then sweeps the
// dependencies no remaining mod needs and saves the extra-mods file. Gives the
// remaining mods. The caller holds the mods lock.
base::Result<std::vector<extramods::InstalledMod>> uninstall_mod(
    const paths::GameDir& game_dir, std::string_view project_or_slug,
    const std::set<std::string>& server_files);

}  // namespace modrinth
