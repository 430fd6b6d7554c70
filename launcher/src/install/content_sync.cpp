#include "launcher/src/install/content_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <span>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/logs/logs.h"

namespace install {
namespace {

namespace fs = std::filesystem;

base::Result<DownloadItem> item_for(const ManifestFile& file, const fs::path& game) {
  auto relative = base::SafeRelativePath::parse(file.path);
  TM_RETURN_IF_ERROR(relative);
  return DownloadItem{file.url, relative->under(game), file.sha1};
}

std::string with_forward_slashes(std::string text) {
  for (auto& c : text)
    if (c == '\\') c = '/';
  return text;
}

// Deletes `name` of the open folder `dir` when it is a regular file: a link,
// FIFO, device or folder there is not ours. Failures are the caller's to
// ignore. A name swapped for a link after the check loses the link itself,
// never what it points to.
bool remove_regular_file(int dir, const std::string& name) {
  const auto status = base::entry_status(dir, name);
  return status && S_ISREG(status->st_mode) && ::unlinkat(dir, name.c_str(), 0) == 0;
}

// The player may have moved `mods` or `resourcepacks` to another disk and
// left a link to it: that one link is followed. Below it nothing is.
base::UniqueFd open_content_folder(int game, const std::string& name) {
  return base::open_folder_at(game, name, base::LinkStep::follow);
}

bool is_content_folder(const std::string& name) {
  return name == "mods" || name == "resourcepacks";
}

// Each entry of one content folder (not its sub-folders) that `doomed`
// accepts and `keep` does not hold is deleted when it is a regular file.
void clean_content_folder(int game, const fs::path& game_path, const std::string& folder,
                          const std::set<fs::path>& keep,
                          const std::function<bool(const std::string&)>& doomed) {
  const base::UniqueFd dir = open_content_folder(game, folder);
  if (!dir.valid()) return;
  auto names = base::folder_names(dir.get());
  if (!names) return;
  for (const auto& name : *names) {
    if (!doomed(name) || keep.contains(game_path / folder / name)) continue;
    remove_regular_file(dir.get(), name);
  }
}

void clean_mods(int game, const fs::path& game_path, const std::set<fs::path>& keep,
                const std::set<std::string>& extra_mod_names) {
  clean_content_folder(game, game_path, "mods", keep, [&](const std::string& name) {
    return fs::path(name).extension() == ".jar" && !extra_mod_names.contains(name);
  });
}

// Deletes the managed entry `relative` below the game folder: every folder on
// the way is opened without following a link (only a top-level `mods` or
// `resourcepacks` link of the player's counts as inside), and only a regular
// file at the end goes.
bool remove_managed_file(int game, const base::SafeRelativePath& relative) {
  const auto& parts = relative.parts();
  if (parts.size() == 1) return remove_regular_file(game, parts.front());
  const base::UniqueFd top = base::open_folder_at(
      game, parts.front(),
      is_content_folder(parts.front()) ? base::LinkStep::follow : base::LinkStep::refuse);
  if (!top.valid()) return false;
  const std::span<const std::string> rest(parts.begin() + 1, parts.end() - 1);
  const base::UniqueFd dir = base::open_folder_below(top.get(), rest);
  return dir.valid() && remove_regular_file(dir.get(), parts.back());
}

void forget_unlisted(int game, const fs::path& game_path, const std::vector<std::string>& now,
                     const std::set<std::string>& extra_mod_names, const std::set<fs::path>& keep) {
  if (auto previous = read_managed_files(game_path)) {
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
      if (keep.contains(relative->under(game_path))) continue;
      if (remove_managed_file(game, *relative)) logs::log_line("oud bestand verwijderd: " + entry);
    }
  }
  (void)write_managed_files(game_path, now);
}

void clean_resource_packs(int game, const fs::path& game_path, const std::set<fs::path>& keep) {
  clean_content_folder(game, game_path, "resourcepacks", keep, [](const std::string& name) {
    return base::ascii_lower(name).starts_with(kServerPackPrefix);
  });
}

}  // namespace

std::optional<std::vector<std::string>> read_managed_files(const fs::path& game_dir) {
  // Only a regular file of ours: a link, FIFO or device under that name is
  // not read (a FIFO would never answer).
  const base::UniqueFd game = base::open_folder(game_dir);
  if (!game.valid()) return std::nullopt;
  auto bytes = base::read_regular_file_at(game.get(), kManagedFilesName, kManagedFilesMaxBytes);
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

base::Result<void> write_managed_files(const fs::path& game_dir,
                                       const std::vector<std::string>& paths) {
  const fs::path file = game_dir / kManagedFilesName;
  // The atomic write replaces the target of a link: a link (or anything
  // else that is not a regular file) under this name is left alone.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(base::utf8_lossy(file.string()) + " is geen gewoon bestand");
  base::json::Value array = base::json::Value::array();
  for (const auto& p : paths) array.push_back(p);
  // Written by every pass, mostly with the same list.
  auto written = base::write_file_if_changed(file, base::json::write(array));
  TM_RETURN_IF_ERROR(written);
  return {};
}

base::Result<ContentCheck> check_content_files(const paths::GameDirs& folders,
                                               const ContentSyncInput& input,
                                               async::Runtime& runtime) {
  const Manifest& manifest = input.manifest;
  const fs::path& game = folders.working_dir;

  for (const auto& file : manifest.files) {
    if (file.path.starts_with("/") || file.path.find(':') != std::string::npos)
      return std::unexpected("Onveilig pad in manifest geweigerd");
  }

  // Every destination this pass installs or wants in place; the clean-up
  // never removes one of them (else each pass would fetch it again).
  ContentCheck out;
  auto plan = [&](const ManifestFile& file, std::vector<DownloadItem>& into) -> base::Result<void> {
    auto item = item_for(file, game);
    TM_RETURN_IF_ERROR(item);
    out.keep.insert(item->dest);
    into.push_back(std::move(*item));
    return {};
  };

  for (const auto& file : manifest.files)
    if (auto ok = plan(file, out.content); !ok) return base::fail(ok);
  if (!manifest.content_bundles.empty()) {
    for (const auto& bundle : manifest.content_bundles)
      if (bundle.tier == input.tier)
        if (auto ok = plan(bundle.file, out.content); !ok) return base::fail(ok);
  } else if (auto pack = manifest.resource_packs.find(input.tier);
             pack != manifest.resource_packs.end()) {
    if (auto ok = plan(pack->second, out.content); !ok) return base::fail(ok);
  }
  for (const auto& file : manifest.defaults) {
    auto item = item_for(file, game);
    TM_RETURN_IF_ERROR(item);
    out.keep.insert(item->dest);
    // A default is the player's to change: only a missing one is fetched.
    std::error_code ec;
    if (fs::status(item->dest, ec).type() == fs::file_type::not_found || ec)
      out.content.push_back(std::move(*item));
  }
  if (input.preload_vehicles)
    for (const auto& file : manifest.vehicles)
      if (auto ok = plan(file, out.vehicles); !ok) return base::fail(ok);

  auto content = items_to_fetch(out.content, runtime);
  TM_RETURN_IF_ERROR(content);
  out.content = std::move(*content);
  auto vehicles = items_to_fetch(out.vehicles, runtime);
  TM_RETURN_IF_ERROR(vehicles);
  out.vehicles = std::move(*vehicles);
  return out;
}

base::Result<void> finish_content_files(const http::Client& client, const fs::path& base,
                                        const paths::GameDirs& folders,
                                        const ContentSyncInput& input, const ContentCheck& checked,
                                        const InstallOptions& options,
                                        const async::JobContext& job) {
  const fs::path& game = folders.working_dir;
  if (auto ok = fetch_items(checked.content, client, base, options, job,
                            Stage{"mods", "ZELK-mods en pack"});
      !ok)
    return ok;
  if (!checked.vehicles.empty()) {
    if (auto ok = fetch_items(checked.vehicles, client, base, options, job,
                              Stage{"vehicles", "Voertuigen"});
        !ok)
      return ok;
  }
  // A pass that was stopped removes nothing: it may not have fetched all it keeps.
  if (job.stop_requested()) return std::unexpected(std::string(async::kStoppedText));

  // The clean-up works through the game folder's descriptor, so no link met
  // on the way, or swapped in meanwhile, can lead a delete out of it.
  const base::UniqueFd game_fd = base::open_folder(game);
  std::vector<std::string> managed;
  for (const auto& file : input.manifest.files) managed.push_back(with_forward_slashes(file.path));
  if (!game_fd.valid()) {
    (void)write_managed_files(game, managed);
    return {};
  }
  clean_mods(game_fd.get(), game, checked.keep, input.extra_mod_names);
  forget_unlisted(game_fd.get(), game, managed, input.extra_mod_names, checked.keep);
  clean_resource_packs(game_fd.get(), game, checked.keep);
  return {};
}

base::Result<void> sync_content_files(const http::Client& client, const fs::path& base,
                                      const paths::GameDirs& folders, const ContentSyncInput& input,
                                      const InstallOptions& options, const async::JobContext& job) {
  auto checked = check_content_files(folders, input, options.runtime);
  TM_RETURN_IF_ERROR(checked);
  return finish_content_files(client, base, folders, input, *checked, options, job);
}

}  // namespace install
