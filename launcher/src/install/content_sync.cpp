#include "launcher/src/install/content_sync.h"

#include <system_error>

#include "base/files/safe_path.h"
#include "base/json/json.h"
#include "base/text/text.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/logs/logs.h"

namespace install {
namespace {

namespace fs = std::filesystem;

std::expected<DownloadItem, std::string> item_for(const ManifestFile& file, const fs::path& game) {
  auto relative = base::SafeRelativePath::parse(file.path);
  if (!relative) return std::unexpected(relative.error());
  return DownloadItem{file.url, relative->under(game), file.sha1};
}

std::string with_forward_slashes(std::string text) {
  for (auto& c : text)
    if (c == '\\') c = '/';
  return text;
}

// Deletes a file (never a folder); failures are the caller's to ignore.
bool remove_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) return false;
  return fs::remove(path, ec) && !ec;
}

// Entries of one folder (not its sub-folders); none when it cannot be listed.
std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  return entries;
}

void clean_mods(const fs::path& game, const std::set<fs::path>& keep,
                const std::set<std::string>& extra_mod_names) {
  for (const auto& entry : list_folder(game / "mods")) {
    if (entry.extension() != ".jar") continue;
    if (keep.contains(entry) || extra_mod_names.contains(entry.filename().string())) continue;
    remove_file(entry);
  }
}

void forget_unlisted(const fs::path& game, const std::vector<std::string>& now,
                     const std::set<std::string>& extra_mod_names, const std::set<fs::path>& keep) {
  if (auto previous = read_managed_files(game)) {
    const std::set<std::string> listed(now.begin(), now.end());
    for (const auto& entry : *previous) {
      if (listed.contains(entry)) continue;
      if (entry.find("..") != std::string::npos || entry.starts_with("/") ||
          entry.find(':') != std::string::npos)
        continue;
      const auto slash = entry.rfind('/');
      if (extra_mod_names.contains(slash == std::string::npos ? entry : entry.substr(slash + 1)))
        continue;
      // A leading "\" or any other trick that leaves the folder is refused here.
      auto relative = base::SafeRelativePath::parse(entry);
      if (!relative) continue;
      // Moved from `files` to a default, bundle or vehicle of this same pass:
      // still wanted, and a default is the player's copy.
      if (keep.contains(relative->under(game))) continue;
      if (remove_file(relative->under(game))) logs::log_line("oud bestand verwijderd: " + entry);
    }
  }
  (void)write_managed_files(game, now);
}

void clean_resource_packs(const fs::path& game, const std::set<fs::path>& keep) {
  for (const auto& entry : list_folder(game / "resourcepacks")) {
    if (!base::ascii_lower(entry.filename().string()).starts_with(kServerPackPrefix)) continue;
    if (keep.contains(entry)) continue;
    remove_file(entry);
  }
}

}  // namespace

std::optional<std::vector<std::string>> read_managed_files(const fs::path& game_dir) {
  auto bytes = base::read_file(game_dir / kManagedFilesName);
  if (!bytes) return std::nullopt;
  auto value = base::json::parse(*bytes);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

std::expected<void, std::string> write_managed_files(const fs::path& game_dir,
                                                     const std::vector<std::string>& paths) {
  base::json::Value array = base::json::Value::array();
  for (const auto& p : paths) array.push_back(p);
  return base::write_file_atomic(game_dir / kManagedFilesName, base::json::write(array));
}

std::expected<void, std::string> sync_content_files(const http::Client& client,
                                                    const fs::path& base,
                                                    const paths::GameDirs& folders,
                                                    const ContentSyncInput& input,
                                                    ProgressReporter& reporter) {
  const Manifest& manifest = input.manifest;
  const fs::path& game = folders.working_dir;

  for (const auto& file : manifest.files) {
    if (file.path.starts_with("/") || file.path.find(':') != std::string::npos)
      return std::unexpected("Onveilig pad in manifest geweigerd");
  }

  // Every destination this pass installs or wants in place; the clean-up
  // never removes one of them (else each pass would fetch it again).
  std::set<fs::path> keep;
  std::vector<DownloadItem> content;
  auto plan = [&](const ManifestFile& file,
                  std::vector<DownloadItem>& into) -> std::expected<void, std::string> {
    auto item = item_for(file, game);
    if (!item) return std::unexpected(item.error());
    keep.insert(item->dest);
    into.push_back(std::move(*item));
    return {};
  };

  for (const auto& file : manifest.files)
    if (auto ok = plan(file, content); !ok) return ok;
  if (!manifest.contentBundles.empty()) {
    for (const auto& bundle : manifest.contentBundles)
      if (bundle.tier == input.tier)
        if (auto ok = plan(bundle.file, content); !ok) return ok;
  } else if (auto pack = manifest.resourcePacks.find(input.tier);
             pack != manifest.resourcePacks.end()) {
    if (auto ok = plan(pack->second, content); !ok) return ok;
  }
  for (const auto& file : manifest.defaults) {
    auto item = item_for(file, game);
    if (!item) return std::unexpected(item.error());
    keep.insert(item->dest);
    // A default is the player's to change: only a missing one is fetched.
    std::error_code ec;
    if (fs::status(item->dest, ec).type() == fs::file_type::not_found || ec)
      content.push_back(std::move(*item));
  }
  std::vector<DownloadItem> vehicles;
  if (input.preload_vehicles)
    for (const auto& file : manifest.vehicles)
      if (auto ok = plan(file, vehicles); !ok) return ok;

  if (auto ok = download_items(content, client, base,
                               StageProgress{reporter, "mods", "ZELK-mods en pack"});
      !ok)
    return ok;
  if (!vehicles.empty()) {
    if (auto ok = download_items(vehicles, client, base,
                                 StageProgress{reporter, "vehicles", "Voertuigen"});
        !ok)
      return ok;
  }

  clean_mods(game, keep, input.extra_mod_names);
  std::vector<std::string> managed;
  for (const auto& file : manifest.files) managed.push_back(with_forward_slashes(file.path));
  forget_unlisted(game, managed, input.extra_mod_names, keep);
  clean_resource_packs(game, keep);
  return {};
}

}  // namespace install
