#include "launcher/src/install/content_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <span>
#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"

namespace install {
namespace {

namespace fs = std::filesystem;

std::string with_forward_slashes(std::string text) {
  for (auto& c : text)
    if (c == '\\') c = '/';
  return text;
}

bool is_content_folder(const std::string& name) {
  return std::ranges::find(paths::kMovableContentFolders, name) !=
         paths::kMovableContentFolders.end();
}

// Whether something is at `file` (a link at its name followed), reached
// through no link on the way.
bool is_present(const base::PathBelow& file) {
  auto dir = base::open_parent(file);
  struct stat st {};
  return dir && ::fstatat(dir->get(), file.name().c_str(), &st, 0) == 0;
}

// Deletes `name` of the open folder `dir` when it is a regular file: a link,
// FIFO or device or folder there is not ours. Failures are the caller's to
// ignore. A name swapped for a link after the check loses the link itself,
// never what it points to.
bool remove_regular_file(int dir, const std::string& name) {
  const auto status = base::entry_status(dir, name);
  return status && S_ISREG(status->st_mode) && ::unlinkat(dir, name.c_str(), 0) == 0;
}

// Deletes `name` of the open folder `dir` only when it is a regular file
// that still holds the bytes the sync placed there.
bool remove_placed_file(int dir, const std::string& name, const std::string& placed_sha1) {
  const base::UniqueFd fd(
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return has_sha1(fd.get(), placed_sha1) && ::unlinkat(dir, name.c_str(), 0) == 0;
}

// `mods` or `resourcepacks`, opened. The player may have moved one to
// another disk and left a link in its place: that one link is followed,
// nothing below it is. Such a folder holds the player's own files as much as
// ours, so only what the sync itself placed there may go.
struct ContentFolder {
  base::UniqueFd fd;
  bool linked = false;
};

ContentFolder open_content_folder(int game, const std::string& name) {
  const auto status = base::entry_status(game, name);
  return {base::open_folder_at(game, name, base::LinkStep::follow),
          status && S_ISLNK(status->st_mode)};
}

// The clean-up after the downloads of one pass, through the game folder's
// descriptor.
class CleanUp {
 public:
  CleanUp(int game, const fs::path& game_path, const ContentCheck& checked,
          const std::set<std::string>& extra_mod_names)
      : game_(game),
        game_path_(game_path),
        keep_(checked.keep),
        extra_mod_names_(extra_mod_names),
        placed_before_(read_placed_content(game_path)) {}

  // Jars in mods that nothing of this pass and no extra mod accounts for.
  void clean_mods() {
    clean_content_folder("mods", [this](const std::string& name) {
      return fs::path(name).extension() == ".jar" && !extra_mod_names_.contains(name);
    });
  }

  // Server packs in resourcepacks other than the ones this pass keeps.
  void clean_resource_packs() {
    clean_content_folder("resourcepacks", [](const std::string& name) {
      return base::ascii_lower(name).starts_with(kServerPackPrefix);
    });
  }

  // Files an earlier pass listed that the manifest no longer lists.
  void forget_unlisted(const std::vector<std::string>& now) {
    auto previous = read_managed_files(game_path_);
    if (!previous) return;
    const std::set<std::string> listed(now.begin(), now.end());
    for (const auto& entry : *previous) {
      if (listed.contains(entry)) continue;
      if (entry.find("..") != std::string::npos || entry.starts_with("/") ||
          entry.find(':') != std::string::npos)
        continue;
      const auto slash = entry.rfind('/');
      if (extra_mod_names_.contains(slash == std::string::npos ? entry : entry.substr(slash + 1)))
        continue;
      // A leading "\" or any other trick that leaves the folder is refused here.
      auto relative = base::SafeRelativePath::parse(entry);
      if (!relative) continue;
      // Moved from `files` to a default, bundle or vehicle of this same pass:
      // still wanted, and a default is the player's copy.
      if (keep_.contains(relative->under(game_path_))) continue;
      if (remove_managed_file(*relative)) logs::log_line("oud bestand verwijderd: " + entry);
    }
  }

  // What the content folders hold of the sync's from now on: what this pass
  // placed, and what earlier passes placed that this one still keeps.
  PlacedContent placed_now(const ContentCheck& checked) const {
    PlacedContent out = checked.placed;
    for (const auto& [path, sha1] : placed_before_) {
      auto relative = base::SafeRelativePath::parse(path);
      if (relative && keep_.contains(relative->under(game_path_))) out.emplace(path, sha1);
    }
    return out;
  }

 private:
  // Removes `name` of the content folder `dir`; `relative` is its path below
  // the game folder.
  bool remove_content_file(const ContentFolder& folder, int dir, const std::string& name,
                           const std::string& relative) const {
    if (!folder.linked) return remove_regular_file(dir, name);
    const auto placed = placed_before_.find(relative);
    return placed != placed_before_.end() && remove_placed_file(dir, name, placed->second);
  }

  // Each entry of one content folder (not its sub-folders) that `doomed`
  // accepts and the pass does not keep is deleted.
  void clean_content_folder(const std::string& name,
                            const std::function<bool(const std::string&)>& doomed) const {
    const ContentFolder folder = open_content_folder(game_, name);
    if (!folder.fd.valid()) return;
    auto names = base::folder_names(folder.fd.get());
    if (!names) return;
    for (const auto& entry : *names) {
      if (!doomed(entry) || keep_.contains(game_path_ / name / entry)) continue;
      remove_content_file(folder, folder.fd.get(), entry, name + "/" + entry);
    }
  }

  // Deletes the managed entry `relative`: every folder on the way is opened
  // without following a link (only a top-level `mods` or `resourcepacks` link
  // of the player's counts as inside), and only a regular file at the end goes.
  bool remove_managed_file(const base::SafeRelativePath& relative) const {
    const auto& parts = relative.parts();
    if (parts.size() == 1) return remove_regular_file(game_, parts.front());
    ContentFolder top;
    if (is_content_folder(parts.front()))
      top = open_content_folder(game_, parts.front());
    else
      top.fd = base::open_folder_at(game_, parts.front(), base::LinkStep::refuse);
    if (!top.fd.valid()) return false;
    const std::span<const std::string> rest(parts.begin() + 1, parts.end() - 1);
    const base::UniqueFd dir = base::open_folder_below(top.fd.get(), rest);
    return dir.valid() && remove_content_file(top, dir.get(), parts.back(), relative.text());
  }

  const int game_;
  const fs::path& game_path_;
  const std::set<fs::path>& keep_;
  const std::set<std::string>& extra_mod_names_;
  const PlacedContent placed_before_;
};

// Writes `text` as the game folder's file `name`, atomically and only when it
// changed; never through a link (an error when the name is not a regular
// file).
base::Result<void> write_record(const fs::path& game_dir, const char* name,
                                const std::string& text) {
  const fs::path file = game_dir / name;
  // The atomic write replaces the target of a link: a link (or anything
  // else that is not a regular file) under this name is left alone.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return base::fail(base::ErrorKind::invalid,
                      base::utf8_lossy(file.string()) + " is geen gewoon bestand");
  // Written by every pass, mostly with the same content.
  TM_RETURN_IF_ERROR(base::write_file_if_changed(file, text));
  return {};
}

// The bytes of the game folder's file `name`: only a regular file of ours
// (a link, FIFO or device under that name is not read; a FIFO would never
// answer) of at most kManagedFilesMaxBytes.
std::optional<std::string> read_record(const fs::path& game_dir, const char* name) {
  const base::UniqueFd game = base::open_folder(game_dir);
  if (!game.valid()) return std::nullopt;
  auto bytes = base::read_regular_file_at(game.get(), name, kManagedFilesMaxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<std::vector<std::string>> read_managed_files(const fs::path& game_dir) {
  auto bytes = read_record(game_dir, kManagedFilesName);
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
  base::json::Value array = base::json::Value::array();
  for (const auto& p : paths) array.push_back(p);
  return write_record(game_dir, kManagedFilesName, base::json::write(array));
}

fs::path placed_content_file(const fs::path& data_dir, const fs::path& game_dir) {
  // One game folder by every spelling and link that leads to it.
  std::string spelled = game_dir.native();
  while (spelled.size() > 1 && spelled.ends_with('/')) spelled.pop_back();
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(spelled, ec);
  if (ec) canonical = fs::path(spelled).lexically_normal();
  return data_dir / kPlacedContentFolder / (crypto::sha256_hex(canonical.native()) + ".json");
}

PlacedContent read_placed_content(const fs::path& game_dir) {
  PlacedContent placed;
  auto bytes =
      base::read_file(placed_content_file(paths::app_data_dir(), game_dir), kManagedFilesMaxBytes);
  if (!bytes) return placed;
  auto value = base::json::parse(*bytes);
  if (!value || !value->is_object()) return placed;
  for (const auto& [path, sha1] : value->items()) {
    if (!sha1.is_string()) return {};
    placed.emplace(path, sha1.get<std::string>());
  }
  return placed;
}

base::Result<void> write_placed_content(const fs::path& game_dir, const PlacedContent& placed) {
  base::json::Value object = base::json::Value::object();
  for (const auto& [path, sha1] : placed) object[path] = sha1;
  const fs::path file = placed_content_file(paths::app_data_dir(), game_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return base::fail(base::io_error(ec));
  auto written = base::write_file_if_changed(
      file,
      base::json::write(object, base::json::Layout::compact, base::json::KeyOrder::byte_order));
  TM_RETURN_IF_ERROR(written);
  return {};
}

base::Result<ContentCheck> check_content_files(const paths::GameDirs& folders,
                                               const ContentSyncInput& input,
                                               async::Runtime& runtime) {
  const Manifest& manifest = input.manifest;

  for (const auto& file : manifest.files) {
    if (file.path.starts_with("/") || file.path.find(':') != std::string::npos)
      return base::fail(base::ErrorKind::server, "Onveilig pad in manifest geweigerd");
  }

  // Every destination this pass installs or wants in place; the clean-up
  // never removes one of them (else each pass would fetch it again).
  ContentCheck out;
  auto plan = [&](const ManifestFile& file, std::vector<DownloadItem>& into,
                  bool only_when_missing = false) -> base::Result<void> {
    TM_ASSIGN_OR_RETURN(auto relative, base::SafeRelativePath::parse(file.path));
    DownloadItem item{file.url, folders.below("") / relative, file.sha1};
    // A manifest without sizes writes 0: that states none.
    if (file.size != 0) item.size = file.size;
    out.keep.insert(item.dest.path());
    // A default is the player's to change: only a missing one is fetched
    // (one behind a link on the way is fetched, and refused there).
    if (only_when_missing && is_present(item.dest)) return {};
    if (is_content_folder(relative.parts().front()))
      out.placed[relative.text()] = base::ascii_lower(file.sha1);
    into.push_back(std::move(item));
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
  for (const auto& file : manifest.defaults)
    if (auto ok = plan(file, out.content, true); !ok) return base::fail(ok);
  if (input.preload_vehicles)
    for (const auto& file : manifest.vehicles)
      if (auto ok = plan(file, out.vehicles); !ok) return base::fail(ok);

  TM_ASSIGN_OR_RETURN(auto content, items_to_fetch(std::move(out.content), runtime));
  out.content = std::move(content);
  TM_ASSIGN_OR_RETURN(auto vehicles, items_to_fetch(std::move(out.vehicles), runtime));
  out.vehicles = std::move(vehicles);
  return out;
}

base::Result<void> finish_content_files(const http::Client& client, const fs::path& base,
                                        const paths::GameDirs& folders,
                                        const ContentSyncInput& input, const ContentCheck& checked,
                                        const InstallOptions& options,
                                        const async::JobContext& job) {
  const fs::path& game = folders.working_dir;
  if (auto ok = fetch_items(checked.content, client, base, options, job,
                            StageLabel{events::Stage::mods, "ZELK-mods en pack"});
      !ok)
    return ok;
  if (!checked.vehicles.empty()) {
    if (auto ok = fetch_items(checked.vehicles, client, base, options, job,
                              StageLabel{events::Stage::vehicles, "Voertuigen"});
        !ok)
      return ok;
  }
  // A pass that was stopped removes nothing: it may not have fetched all it keeps.
  if (job.stop_requested())
    return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));

  // The clean-up works through the game folder's descriptor, so no link met
  // on the way, or swapped in meanwhile, can lead a delete out of it.
  const base::UniqueFd game_fd = base::open_folder(game);
  std::vector<std::string> managed;
  for (const auto& file : input.manifest.files) managed.push_back(with_forward_slashes(file.path));
  // A folder the player pointed the launcher at holds their own jars and
  // packs beside ours: nothing is deleted there.
  const bool ours = game_fd.valid() && gamedir::made_by_launcher(game_fd.get(), game);
  if (!ours) {
    if (game_fd.valid())
      logs::log_line("opruimen overgeslagen: " + base::utf8_lossy(game.string()) +
                     " is geen ZELK-map die de launcher zelf heeft gemaakt");
    (void)write_managed_files(game, managed);
    (void)write_placed_content(game, checked.placed);
    return {};
  }
  CleanUp clean_up(game_fd.get(), game, checked, input.extra_mod_names);
  clean_up.clean_mods();
  clean_up.forget_unlisted(managed);
  (void)write_managed_files(game, managed);
  clean_up.clean_resource_packs();
  (void)write_placed_content(game, clean_up.placed_now(checked));
  return {};
}

base::Result<void> sync_content_files(const http::Client& client, const fs::path& base,
                                      const paths::GameDirs& folders, const ContentSyncInput& input,
                                      const InstallOptions& options, const async::JobContext& job) {
  TM_ASSIGN_OR_RETURN(auto checked, check_content_files(folders, input, options.runtime));
  return finish_content_files(client, base, folders, input, checked, options, job);
}

}  // namespace install
