#include "launcher/src/modrinth/mod_uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/mod_compat.h"
#include "launcher/src/modrinth/registry/extras_sync.h"

namespace modrinth {

namespace fs = std::filesystem;

namespace {

bool has_title(const mod_registry::Registry& registry, std::string_view title) {
  return std::ranges::any_of(registry.mods,
                             [&](const mod_registry::InstalledMod& m) { return m.title == title; });
}

// The first dependency whose requiredBy names no remaining mod.
const mod_registry::InstalledMod* orphaned_dependency(const mod_registry::Registry& registry) {
  for (const auto& m : registry.mods) {
    if (m.source != mod_registry::kSourceDependency) continue;
    const bool needed = std::ranges::any_of(
        m.required_by, [&](const std::string& t) { return has_title(registry, t); });
    if (!needed) return &m;
  }
  return nullptr;
}

}  // namespace

void remove_mod(const paths::GameDir& game_dir, mod_registry::Registry& registry,
                std::string_view project_id, const std::set<std::string>& server_files) {
  auto it = std::ranges::find_if(registry.mods, [&](const mod_registry::InstalledMod& m) {
    return m.project_id == project_id;
  });
  if (it == registry.mods.end()) return;
  const mod_registry::InstalledMod mod = std::move(*it);
  registry.mods.erase(it);
  // A name from the registry file is used only as one plain file name.
  if (!mod_registry::is_valid_mod_file_name(mod.file_name)) return;
  // mods-extra is the launcher's own folder: its jar goes, but nothing
  // through a link in its place.
  const auto extras = base::open_folder(mod_registry::extras_dir(game_dir));
  const auto entry = extras ? base::entry_status(extras->get(), mod.file_name) : std::nullopt;
  if (entry && S_ISREG(entry->st_mode)) (void)::unlinkat(extras->get(), mod.file_name.c_str(), 0);
  if (!server_files.contains(mod.file_name)) mod_registry::remove_placed_copy(game_dir, mod);
}

base::Result<std::vector<mod_registry::InstalledMod>> uninstall_mod(
    const paths::GameDir& game_dir, std::string_view project_or_slug,
    const std::set<std::string>& server_files) {
  mod_registry::Registry registry = mod_registry::load_extra_mods(game_dir);
  auto target = std::ranges::find_if(registry.mods, [&](const mod_registry::InstalledMod& m) {
    return m.project_id == project_or_slug || m.slug == project_or_slug;
  });
  if (target == registry.mods.end()) {
    return base::fail(base::ErrorKind::not_found, std::string(kNotInstalledText));
  }
  std::vector<std::string> needed_by;
  for (const auto& t : target->required_by) {
    if (has_title(registry, t)) needed_by.push_back(t);
  }
  if (!needed_by.empty()) {
    return base::fail(base::ErrorKind::refused,
                      target->title + " is nodig voor " + join_texts(needed_by));
  }
  remove_mod(game_dir, registry, std::string(target->project_id), server_files);
  while (const mod_registry::InstalledMod* orphan = orphaned_dependency(registry)) {
    remove_mod(game_dir, registry, std::string(orphan->project_id), server_files);
  }
  if (auto saved = mod_registry::save_extra_mods(game_dir, registry); !saved) {
    return base::fail(saved);
  }
  return std::move(registry.mods);
}

}  // namespace modrinth
