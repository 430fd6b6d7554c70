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
#include "launcher/src/gamedir/placed_record.h"
#include "launcher/src/gamedir/set_aside.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/sources.h"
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

// A folder of the game folder's first level, opened for the clean-up, and
// whether everything below it is the launcher's: in a game folder it made,
// unless the player moved it elsewhere and left a link (`mods` or
// `resourcepacks`, judged when the game folder was opened). A folder that
// holds the player's own files as much as ours gives up only what the
// record of placed files proves the launcher put there.
struct ContentFolder {
  base::UniqueFd fd;
  bool ours_alone = false;
};

ContentFolder open_first_level(const paths::GameDir& game, bool made, const std::string& name) {
  auto dir = base::open_folder(game.below(name));
  if (!dir) return {};
  return {std::move(*dir), made && !game.follows(name)};
}

// The clean-up after the downloads of one pass, through the game folder's
// descriptor.
class CleanUp {
 public:
  // `list_is_ours`: the list of managed files is one a pass of this launcher
  // wrote (gamedir::content_synced), not an older version's.
  CleanUp(const paths::GameDir& game, bool made, bool list_is_ours, const ContentCheck& checked,
          const std::set<std::string>& extra_mod_names)
      : game_(game),
        made_(made),
        list_is_ours_(list_is_ours),
        keep_(checked.keep),
        extra_mod_names_(extra_mod_names),
        placed_before_(gamedir::read_placed_content(game)) {}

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
    auto previous = read_managed_files(game_);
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
      if (keep_.contains(relative->under(game_.root()))) continue;
      if (remove_managed_file(*relative))
        logs::log_line("oud bestand verwijderd: " + entry);
      else if (!list_is_ours_)
        set_aside_older_mod(*relative);
    }
  }

 private:
  // Removes `name` of the first-level folder `folder` (or of a folder below
  // it, open as `dir`); `relative` is its path below the game folder.
  bool remove_file(const ContentFolder& folder, int dir, const std::string& name,
                   const std::string& relative) const {
    if (folder.ours_alone) return remove_regular_file(dir, name);
    return gamedir::was_placed(placed_before_, relative, dir, name) &&
           ::unlinkat(dir, name.c_str(), 0) == 0;
  }

  // A mod an older version listed and the manifest dropped, which the
  // launcher cannot prove it placed: the game would still load it, and the
  // list's word is no reason to delete it, so it goes out of the game's
  // reach and is kept.
  void set_aside_older_mod(const base::SafeRelativePath& relative) const {
    const auto& parts = relative.parts();
    if (parts.size() != 2 || parts.front() != "mods" ||
        fs::path(parts.back()).extension() != ".jar")
      return;
    const ContentFolder mods = open_first_level(game_, made_, "mods");
    const auto status = mods.fd.valid() ? base::entry_status(mods.fd.get(), parts.back())
                                        : std::optional<struct stat>();
    if (!status || !S_ISREG(status->st_mode)) return;
    auto moved = gamedir::set_aside(game_, mods.fd.get(), parts.back());
    if (moved)
      logs::log_line("oude mod uit het spel gehaald: " + relative.text() + " staat nu in " +
                     base::utf8_lossy(moved->path().string()));
    else
      logs::log_line("oude mod niet uit het spel gehaald: " + relative.text() + ": " +
                     moved.error().text());
  }

  // Each entry of one content folder (not its sub-folders) that `doomed`
  // accepts and the pass does not keep is deleted.
  void clean_content_folder(const std::string& name,
                            const std::function<bool(const std::string&)>& doomed) const {
    const ContentFolder folder = open_first_level(game_, made_, name);
    if (!folder.fd.valid()) return;
    auto names = base::folder_names(folder.fd.get());
    if (!names) return;
    for (const auto& entry : *names) {
      if (!doomed(entry) || keep_.contains(game_.root() / name / entry)) continue;
      remove_file(folder, folder.fd.get(), entry, name + "/" + entry);
    }
  }

  // Deletes the managed entry `relative`: every folder on the way is opened
  // without following a link (only a top-level `mods` or `resourcepacks` link
  // of the player's, judged when the game folder was opened, counts as
  // inside), and only a regular file at the end goes.
  bool remove_managed_file(const base::SafeRelativePath& relative) const {
    const auto& parts = relative.parts();
    if (parts.size() == 1) {
      const ContentFolder root{base::UniqueFd(), made_};
      return remove_file(root, game_.fd(), parts.front(), relative.text());
    }
    const ContentFolder top = open_first_level(game_, made_, parts.front());
    if (!top.fd.valid()) return false;
    const std::span<const std::string> rest(parts.begin() + 1, parts.end() - 1);
    const base::UniqueFd dir = base::open_folder_below(top.fd.get(), rest);
    return dir.valid() && remove_file(top, dir.get(), parts.back(), relative.text());
  }

  const paths::GameDir& game_;
  const bool made_;
  const bool list_is_ours_;
  const std::set<fs::path>& keep_;
  const std::set<std::string>& extra_mod_names_;
  const gamedir::PlacedContent placed_before_;
};

// The path below the game folder of a destination, as the record of placed
// files names it.
std::string record_key(const base::PathBelow& dest) {
  std::string key;
  for (const auto& part : dest.parts()) key += (key.empty() ? "" : "/") + part;
  return key;
}

// A file this pass would replace that the launcher did not place: left
// alone, and the pass says so before it fetches anything.
base::Result<void> check_replaceable(const paths::GameDir& game,
                                     const std::vector<DownloadItem>& items) {
  const gamedir::PlacedContent record = gamedir::read_placed_content(game);
  for (const DownloadItem& item : items) {
    auto dir = base::open_parent(item.dest);
    if (!dir || !base::entry_status(dir->get(), item.dest.name())) continue;
    if (!gamedir::is_ours(game, record, record_key(item.dest), dir->get(), item.dest.name()))
      return base::fail(gamedir::not_placed_refusal(game, record_key(item.dest)));
  }
  return {};
}

// Takes each file of `items` that now holds the bytes its item names as
// placed by the launcher: what this pass fetched, and what it found already
// in place with exactly those bytes (it is the server's file, so a later
// version of it may replace it). A file already taken, unchanged since, is
// not read again.
base::Result<void> note_placed(const paths::GameDir& game, const std::vector<DownloadItem>& items) {
  const gamedir::PlacedContent before = gamedir::read_placed_content(game);
  gamedir::PlacedContent found;
  for (const DownloadItem& item : items) {
    if (!item.expected_sha1) continue;
    const std::string key = record_key(item.dest);
    auto dir = base::open_parent(item.dest);
    if (!dir) continue;
    const auto known = before.find(key);
    if (auto placed = gamedir::placed_file_at(dir->get(), item.dest.name(), *item.expected_sha1,
                                              known == before.end() ? nullptr : &known->second))
      found.insert_or_assign(key, std::move(*placed));
  }
  return gamedir::update_placed_content(game, [&](gamedir::PlacedContent& record) {
    for (const auto& [key, placed] : found) record.insert_or_assign(key, placed);
  });
}

// Writes `text` as the game folder's file `name`, atomically and only when it
// changed; never through a link (an error when the name is not a regular
// file).
base::Result<void> write_record(const paths::GameDir& game, const char* name,
                                const std::string& text) {
  // The atomic write replaces the target of a link: a link (or anything
  // else that is not a regular file) under this name is left alone.
  const auto status = base::entry_status(game.fd(), name);
  if (status && !S_ISREG(status->st_mode))
    return base::fail(base::ErrorKind::invalid,
                      base::utf8_lossy((game.root() / name).string()) + " is geen gewoon bestand");
  // Written by every pass, mostly with the same content.
  TM_RETURN_IF_ERROR(base::write_file_if_changed_at(game.fd(), name, text));
  return {};
}

// The bytes of the game folder's file `name`: only a regular file of ours
// (a link, FIFO or device under that name is not read; a FIFO would never
// answer) of at most kManagedFilesMaxBytes.
std::optional<std::string> read_record(const paths::GameDir& game, const char* name) {
  auto bytes = base::read_regular_file_at(game.fd(), name, kManagedFilesMaxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<std::vector<std::string>> read_managed_files(const paths::GameDir& game) {
  auto bytes = read_record(game, kManagedFilesName);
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

base::Result<void> write_managed_files(const paths::GameDir& game,
                                       const std::vector<std::string>& paths) {
  base::json::Value array = base::json::Value::array();
  for (const auto& p : paths) array.push_back(p);
  return write_record(game, kManagedFilesName, base::json::write(array));
}

base::Result<ContentCheck> check_content_files(const paths::GameDir& folders,
                                               const ContentSyncInput& input,
                                               async::Runtime& runtime) {
  const Manifest& manifest = input.manifest;

  for (const auto& file : manifest.files) {
    if (file.path.starts_with("/") || file.path.find(':') != std::string::npos)
      return base::fail(game_files_fault("Onveilig pad in manifest geweigerd"));
  }

  // Every destination this pass installs or wants in place; the clean-up
  // never removes one of them (else each pass would fetch it again).
  ContentCheck out;
  auto plan = [&](const ManifestFile& file, std::vector<DownloadItem>& into,
                  bool only_when_missing = false) -> base::Result<void> {
    TM_ASSIGN_OR_RETURN(auto relative, document_path(file.path));
    DownloadItem item{file.url, folders.below("") / relative, file.sha1};
    // A manifest without sizes writes 0: that states none.
    if (file.size != 0) item.size = file.size;
    out.keep.insert(item.dest.path());
    out.wanted.insert(relative.text());
    // A default is the player's to change: only a missing one is fetched
    // (one behind a link on the way is fetched, and refused there).
    if (only_when_missing && is_present(item.dest)) return {};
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
  out.placed = out.content;
  out.placed.insert(out.placed.end(), out.vehicles.begin(), out.vehicles.end());

  TM_ASSIGN_OR_RETURN(auto content, items_to_fetch(std::move(out.content), runtime));
  out.content = std::move(content);
  TM_ASSIGN_OR_RETURN(auto vehicles, items_to_fetch(std::move(out.vehicles), runtime));
  out.vehicles = std::move(vehicles);
  TM_RETURN_IF_ERROR(check_replaceable(folders, out.content));
  TM_RETURN_IF_ERROR(check_replaceable(folders, out.vehicles));
  return out;
}

base::Result<void> finish_content_files(const http::Client& client, const fs::path& base,
                                        const paths::GameDir& folders,
                                        const ContentSyncInput& input, const ContentCheck& checked,
                                        const InstallOptions& options,
                                        const async::JobContext& job) {
  // Read before this pass notes anything: whether the list of managed files
  // in the game folder is this launcher's own.
  const bool list_is_ours = gamedir::content_synced(folders);
  auto fetched = fetch_items(checked.content, client, base, options, job,
                             StageLabel{events::Stage::mods, "ZELK-mods en pack"});
  if (fetched && !checked.vehicles.empty())
    fetched = fetch_items(checked.vehicles, client, base, options, job,
                          StageLabel{events::Stage::vehicles, "Voertuigen"});
  // Also after a pass cut off half-way: what it placed is the launcher's all
  // the same.
  auto noted = note_placed(folders, checked.placed);
  if (!fetched) return fetched;
  if (!noted) return noted;
  // A pass that was stopped removes nothing: it may not have fetched all it keeps.
  if (job.stop_requested())
    return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));

  // The clean-up works through the game folder's descriptor, so no link met
  // on the way, or swapped in meanwhile, can lead a delete out of it.
  const paths::GameDir& game = folders;
  std::vector<std::string> managed;
  for (const auto& file : input.manifest.files) managed.push_back(with_forward_slashes(file.path));
  // A folder the player pointed the launcher at holds their own jars and
  // packs beside ours: only what the launcher placed there goes.
  const bool made = gamedir::made_by_launcher(game);
  if (!made)
    logs::log_line("opruimen beperkt tot wat de launcher zelf neerzette: " +
                   base::utf8_lossy(game.root().string()) +
                   " is geen ZELK-map die de launcher zelf heeft gemaakt");
  CleanUp clean_up(game, made, list_is_ours, checked, input.extra_mod_names);
  clean_up.clean_mods();
  clean_up.forget_unlisted(managed);
  (void)write_managed_files(game, managed);
  clean_up.clean_resource_packs();
  // From now on the record lists what this pass and earlier ones placed
  // that is still wanted, and the extra mods' copies.
  (void)gamedir::update_placed_content(
      game,
      [&](gamedir::PlacedContent& record) {
        std::erase_if(record, [&](const auto& entry) {
          const std::string& path = entry.first;
          const bool extra =
              path.starts_with("mods/") && input.extra_mod_names.contains(path.substr(5));
          return !extra && !checked.wanted.contains(path);
        });
      },
      gamedir::ContentSync::completed);
  return {};
}

base::Result<void> sync_content_files(const http::Client& client, const fs::path& base,
                                      const paths::GameDir& folders, const ContentSyncInput& input,
                                      const InstallOptions& options, const async::JobContext& job) {
  TM_ASSIGN_OR_RETURN(auto checked, check_content_files(folders, input, options.runtime));
  return finish_content_files(client, base, folders, input, checked, options, job);
}

}  // namespace install
