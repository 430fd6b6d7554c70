/*
 * Takes an extra mod out of the list and off the disk, along with the dependencies this leaves
 * unneeded. uninstall_mod finds the record, refuses while an installed mod still needs it, and
 * calls remove_mod for it and then for one orphan after another. The list changes in memory during
 * all this and is saved once, after the last removal.
 */
#include "launcher/src/modrinth/mod_uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/extramods/extras_sync.h"
#include "launcher/src/modrinth/mod_compat.h"

namespace modrinth {

namespace fs = std::filesystem;

namespace {

// required_by holds titles, not project ids, so a need is looked up by exact title.
bool has_title(const extramods::ExtraMods& extra_mods, std::string_view title) {
  return std::ranges::any_of(extra_mods.mods,
                             [&](const extramods::InstalledMod& m) { return m.title == title; });
}

// The first dependency whose requiredBy names no remaining mod.
const extramods::InstalledMod* orphaned_dependency(const extramods::ExtraMods& extra_mods) {
  for (const auto& m : extra_mods.mods) {
    if (m.source != extramods::kSourceDependency) continue;
    // An empty required_by also counts as not needed. The pointer returned points into the list
    // and holds only until the next erase.
    const bool needed = std::ranges::any_of(
        m.required_by, [&](const std::string& t) { return has_title(extra_mods, t); });
    if (!needed) return &m;
  }
  return nullptr;
}

}  // namespace

void remove_mod(const paths::GameDir& game_dir, extramods::ExtraMods& extra_mods,
                std::string_view project_id, const std::set<std::string>& server_files) {
  auto it = std::ranges::find_if(extra_mods.mods, [&](const extramods::InstalledMod& m) {
    return m.project_id == project_id;
  });
  if (it == extra_mods.mods.end()) return;
  // Moved out before the erase, because the file name and the record are still needed below.
  const extramods::InstalledMod mod = std::move(*it);
  // The record goes first, so a jar that is missing or cannot be deleted does not keep the mod
  // listed.
  extra_mods.mods.erase(it);
  // A name from the extra-mods file is used only as one plain file name.
  if (!extramods::is_valid_mod_file_name(mod.file_name)) return;
  // mods-extra is the launcher's own folder: its jar goes, but nothing
  // through a link in its place.
  const auto extras = base::open_folder(extramods::extras_dir(game_dir));
  // The check and the delete use the same open folder, so both act on the same place even if its
  // path changes in between.
  const auto entry = extras ? base::entry_status(extras->get(), mod.file_name) : std::nullopt;
  if (entry && S_ISREG(entry->st_mode)) (void)::unlinkat(extras->get(), mod.file_name.c_str(), 0);
  if (!server_files.contains(mod.file_name)) extramods::remove_placed_copy(game_dir, mod);
}

base::Result<std::vector<extramods::InstalledMod>> uninstall_mod(
    const paths::GameDir& game_dir, std::string_view project_or_slug,
    const std::set<std::string>& server_files) {
  extramods::ExtraMods extra_mods = extramods::load_extra_mods(game_dir);
  // The first record that matches by id or slug wins, even if a later record has this text as its
  // id.
  auto target = std::ranges::find_if(extra_mods.mods, [&](const extramods::InstalledMod& m) {
    return m.project_id == project_or_slug || m.slug == project_or_slug;
  });
  if (target == extra_mods.mods.end()) {
    return base::fail(base::ErrorKind::not_found, std::string(kNotInstalledText));
  }
  std::vector<std::string> needed_by;
  // Titles of mods no longer installed do not block the uninstall.
  for (const auto& t : target->required_by) {
    if (has_title(extra_mods, t)) needed_by.push_back(t);
  }
  if (!needed_by.empty()) {
    return base::fail(base::ErrorKind::refused,
                      target->title + " is nodig voor " + join_texts(needed_by));
  }
  // The id is copied because remove_mod erases the record that holds it.
  remove_mod(game_dir, extra_mods, std::string(target->project_id), server_files);
  // Each removal can orphan more: without Iris, Sodium goes, and then Lib that only Sodium needed.
  // Every round erases one record, so the loop ends.
  while (const extramods::InstalledMod* orphan = orphaned_dependency(extra_mods)) {
    remove_mod(game_dir, extra_mods, std::string(orphan->project_id), server_files);
  }
  if (auto saved = extramods::save_extra_mods(game_dir, extra_mods); !saved) {
    return base::fail(saved);
  }
  return std::move(extra_mods.mods);
}

}  // namespace modrinth
