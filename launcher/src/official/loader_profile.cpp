/*
 * Installs a loader version for the official launchers and adds our profile entry that starts it.
 * The id is checked first, because it becomes both a folder name and a file name. Then the
 * profiles files to serve are chosen, the version files are written beside each target, and only
 * after that are the entries written. In that order no entry is written for a version whose files
 * failed. An error ends the run at once, and what was written before it stays on disk.
 */
#include "launcher/src/official/loader_profile.h"

#include <string_view>
#include <system_error>

#include "base/files/files.h"
#include "base/result/result.h"

namespace official {

namespace fs = std::filesystem;

namespace {

// A loader profile id that names exactly one folder.
bool is_single_component(std::string_view id) {
  // As folder names, "." would mean the versions folder itself and ".." its parent.
  if (id.empty() || id == "." || id == "..") return false;
  // The length 3 is spelled out because the set ends in a NUL character, at which a plain literal
  // would be cut off.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

base::Result<std::vector<fs::path>> install_loader_profile(const base::json::Value& loader_profile,
                                                           const LoaderStart& start,
                                                           const SearchPlaces& places,
                                                           const base::Clock& clock) {
  auto id_it = loader_profile.find("id");
  if (id_it == loader_profile.end() || !id_it->is_string())
    return base::fail(base::ErrorKind::server, "Fabric-profiel heeft geen id");
  const std::string id = id_it->get<std::string>();
  if (!is_single_component(id))
    return base::fail(base::ErrorKind::server, "Fabric-profiel heeft een ongeldige id: " + id);

  auto store_file = store_profiles_file();
  auto classic_file = profiles_file();
  if (!store_file || !classic_file)
    return base::fail(base::ErrorKind::not_found,
                      "Geen thuismap gevonden voor de Minecraft Launcher");
  std::error_code ec;
  const bool store_exists = fs::exists(*store_file, ec);
  const bool classic_exists = fs::exists(*classic_file, ec);
  std::vector<fs::path> targets;
  // With neither file present, an installed store app gets the profile alone, otherwise the
  // classic launcher does. With both present, both get it, store first, so targets is not empty in
  // any case.
  const bool write_store = store_exists || (!classic_exists && store_launcher_installed(places));
  if (write_store) targets.push_back(*store_file);
  if (classic_exists || !write_store) targets.push_back(*classic_file);

  // The loader version, in the folder of every launcher that gets the profile.
  const std::string json_text = loader_profile.dump(2);
  for (const auto& target : targets) {
    const fs::path folder = target.parent_path() / "versions" / id;
    if (auto made = base::make_folders(folder, 0755); !made)
      return base::fail(made.error().with_lead(folder.string() + ": "));
    if (auto w = base::write_file_atomic(folder / (id + ".json"), json_text); !w)
      return base::fail(w);
    const fs::path jar = folder / (id + ".jar");
    // symlink_status looks at the link itself, so even a link to nowhere counts as present and is
    // not replaced.
    if (!fs::exists(fs::symlink_status(jar, ec))) {
      if (auto w = base::write_file_atomic(jar, ""); !w) return base::fail(w);
    }
  }

  const OfficialProfile entry{start.game_dir, id, start.ram_mb, start.window};
  for (const auto& target : targets) {
    if (auto w = write_official_profile(target, entry, clock); !w) return base::fail(w);
  }
  return targets;
}

}  // namespace official
