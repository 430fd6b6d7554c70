#include "launcher/src/gamedir_move/set_game_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/folders.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/folders/folders.h"

namespace gamedir_move {

namespace fs = std::filesystem;

namespace {

using Result = base::Result<storage::StorageInfo>;

// A folder that may not be chosen, or (busy) a moment that does not suit.
Result refuse(std::string_view text, base::ErrorKind kind = base::ErrorKind::invalid) {
  return base::fail(kind, std::string(text));
}

// What a failed or undone copy leaves: the chosen folder as it was before
// (empty, or not there at all), when it was ours to empty.
class CopyTarget {
 public:
  explicit CopyTarget(const fs::path& folder) : folder_(folder) {
    struct stat st {};
    existed_ = ::lstat(folder.c_str(), &st) == 0;
  }

  // Call once the folder exists and was found empty.
  void note_empty_and_owner() {
    struct stat st {};
    ours_ = ::stat(folder_.c_str(), &st) == 0 && st.st_uid == ::getuid();
  }

  bool existed() const { return existed_; }

  void undo() const {
    if (!ours_) return;
    (void)base::remove_tree(folder_);
    if (existed_) {
      std::error_code ec;
      fs::create_directory(folder_, ec);
    }
  }

 private:
  fs::path folder_;
  bool existed_ = false;
  bool ours_ = false;
};

bool has_any_entry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

// Folders that hold far more than a game: the user's own folders, the root,
// and the launcher's own data folder. A game folder that is one of them, or
// holds one, would take them along in a later move.
std::vector<fs::path> folders_never_moved() {
  std::vector<fs::path> out = platform::personal_folders();
  out.emplace_back("/");
  out.push_back(paths::app_data_dir());
  return out;
}

// `folder` is `inner` or holds it, by spelling or on the file system.
bool holds(const fs::path& folder, const fs::path& inner) {
  return lexically_within(inner, folder) || lies_within(inner, folder);
}

bool holds_any(const fs::path& folder, const std::vector<fs::path>& inner) {
  return std::ranges::any_of(inner, [&](const fs::path& p) { return holds(folder, p); });
}

// Saved over the file as it is now, since a copy may take long: the player's
// other choices made meanwhile stay.
base::Result<settings_file::Settings> save_client_dir(const fs::path& chosen) {
  const std::string client_dir =
      same_path(chosen, gamedir::default_game_dir()) ? std::string() : path_text(chosen);
  return settings_file::update_settings_file(
      [&client_dir](settings_file::Settings& s) { s.client_dir = client_dir; });
}

// The storage figures of the folder the saved settings name.
storage::StorageInfo measure_saved(const settings_file::Settings& saved) {
  return storage::measure_storage(gamedir::resolve_game_dir(saved), saved.max_cache_mb);
}

}  // namespace

Result set_game_dir(std::string_view path, bool move_files, const settings_file::Settings& settings,
                    const fs::path& current, const MoveGuards& guards) {
  const std::string trimmed(base::trim(path));
  const fs::path chosen = trimmed.empty() ? gamedir::default_game_dir() : fs::path(trimmed);
  if (!chosen.native().starts_with('/')) return refuse(kRelativeFolderText);
  if (is_minecraft_folder(chosen)) return refuse(kMinecraftFolderText);

  if (same_path(chosen, current)) return storage::measure_storage(current, settings.max_cache_mb);
  if (lexically_within(chosen, current) || lies_within(chosen, current)) {
    return refuse(kInsideCurrentText);
  }
  const std::vector<fs::path> never_moved = folders_never_moved();
  if (holds_any(chosen, never_moved)) return refuse(kPersonalFolderText);
  // The system empties these; a move would take other programs' files along.
  const std::vector<fs::path> temporary = platform::temporary_folders();
  if (holds_any(chosen, temporary)) return refuse(kTemporaryFolderText);
  const std::vector<fs::path> system = platform::system_folders();
  if (holds_any(chosen, system)) return refuse(kSystemFolderText);
  // Others could plant links there that the game folder's files are then
  // written through.
  if (open_to_others(chosen)) return refuse(kSharedFolderText);
  if (holds(chosen, current)) return refuse(kHoldsCurrentText);
  // A "clientDir" set by hand or by an older version may name such a folder;
  // switching away from it is fine, moving it is not.
  if (move_files && (holds_any(current, never_moved) || holds_any(current, temporary) ||
                     holds_any(current, system))) {
    return refuse(kCurrentIsPersonalText);
  }

  if (guards.start_in_progress && guards.start_in_progress())
    return refuse(kStartInProgressText, base::ErrorKind::busy);
  std::unique_lock install(guards.install_lock, std::try_to_lock);
  if (!install) return refuse(kInstallBusyText, base::ErrorKind::busy);
  std::lock_guard folder_lock(guards.game_folder_lock);
  if (game::count_game_processes(current) != 0) return refuse(kGameRunsText, base::ErrorKind::busy);

  CopyTarget target(chosen);
  std::error_code ec;
  fs::create_directories(chosen, ec);
  if (ec) return base::fail(base::io_error(ec).with_lead("Map maken lukt niet: "));

  struct stat st {};
  if (!move_files || ::stat(current.c_str(), &st) != 0) {
    write_game_dir_readme(chosen);
    TM_ASSIGN_OR_RETURN(auto saved, save_client_dir(chosen));
    return measure_saved(saved);
  }

  if (has_any_entry(chosen)) return refuse(kNotEmptyText);
  target.note_empty_and_owner();

  // One rename when both lie on the same file system.
  const bool renamed =
      ::rmdir(chosen.c_str()) == 0 && ::rename(current.c_str(), chosen.c_str()) == 0;
  if (!renamed) {
    if (auto copied = storage::copy_dir_recursive(current, chosen); !copied) {
      target.undo();
      return base::fail(copied.error().with_lead("Kopiëren mislukt: "));
    }
  }
  write_game_dir_readme(chosen);

  auto saved = save_client_dir(chosen);
  if (!saved) {
    // The setting still names the old folder: that is where the files go
    // back to, or stay.
    if (!renamed) {
      target.undo();
    } else if (::rename(chosen.c_str(), current.c_str()) != 0) {
      return base::fail(saved.error().with_text(
          saved.error().text() + " (je bestanden staan nu in " + path_text(chosen) + ")"));
    } else if (target.existed()) {
      fs::create_directory(chosen, ec);
    }
    return base::fail(saved);
  }
  if (!renamed) (void)base::remove_tree(current);
  return measure_saved(*saved);
}

}  // namespace gamedir_move
