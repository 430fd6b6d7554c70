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
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/folders/folders.h"

namespace gamedir_move {

namespace fs = std::filesystem;
using gamedir::path_text;

namespace {

using Result = base::Result<storage::StorageInfo>;

// A folder that may not be chosen, or may not be moved, in the sentence for the player.
Result refuse(std::string_view text) { return base::fail(gamedir::choice_refusal(text)); }

// A moment that does not suit.
Result not_now(std::string_view text) {
  return base::fail(base::ErrorKind::busy, std::string(text));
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

bool has_any_entry(const paths::GameDir& game) {
  auto names = base::folder_names(game.fd());
  return !names || !names->empty();
}

// The folder is, or holds, folders that hold far more than a game.
bool holds_other_folders(gamedir::FolderProblem problem) {
  using enum gamedir::FolderProblem;
  return problem == personal || problem == temporary || problem == system;
}

// Saved over the file as it is now, since a copy may take long: the player's
// other choices made meanwhile stay.
base::Result<settings_file::Settings> save_client_dir(const fs::path& chosen) {
  const std::string client_dir =
      gamedir::same_path(chosen, gamedir::default_game_dir()) ? std::string() : path_text(chosen);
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
  // Judged, and kept, by a plain spelling: "x/missing/.." is "x" itself.
  const fs::path chosen = gamedir::chosen_spelling(path);
  if (auto refused = gamedir::spelling_refusal(chosen)) return refuse(*refused);

  if (gamedir::same_path(chosen, gamedir::normalise_spelling(current)))
    return storage::measure_storage(current, settings.max_cache_mb);
  const gamedir::ResolvedPath chosen_real = gamedir::resolve_path(chosen);
  const gamedir::ResolvedPath current_real = gamedir::resolve_path(current);
  if (gamedir::leads_within(chosen_real, current_real)) return refuse(kInsideCurrentText);
  if (auto problem = gamedir::game_dir_problem(chosen))
    return refuse(gamedir::chosen_refusal(*problem, chosen));
  if (gamedir::leads_within(current_real, chosen_real)) return refuse(kHoldsCurrentText);
  // A "clientDir" set by hand or by an older version may name a folder that
  // is no game folder (any more); switching away from it is fine, moving its
  // contents is not (unless the player merely cannot write there now: a
  // copy still takes them away).
  if (move_files) {
    if (auto problem = gamedir::game_dir_problem(current);
        problem && *problem != gamedir::FolderProblem::not_writable)
      return holds_other_folders(*problem)
                 ? refuse(kCurrentIsPersonalText)
                 : base::fail(gamedir::game_dir_refusal(*problem, current));
  }

  if (guards.start_in_progress && guards.start_in_progress()) return not_now(kStartInProgressText);
  std::unique_lock install(guards.install_lock, std::try_to_lock);
  if (!install) return not_now(kInstallBusyText);
  std::lock_guard folder_lock(guards.game_folder_lock);
  if (game::count_game_processes(current) != 0) return not_now(kGameRunsText);

  CopyTarget target(chosen);
  // A folder made now, or taken while it holds nothing, is the launcher's to
  // clean up in; one that holds the player's files is not.
  const bool fresh = gamedir::new_or_empty(chosen);
  // Everything written into the chosen folder goes into the folder judged
  // here, made when missing.
  auto opened = gamedir::open_game_dir(chosen);
  if (!opened) return base::fail(opened.error().with_lead("Map maken lukt niet: "));

  struct stat st {};
  if (!move_files || ::stat(current.c_str(), &st) != 0) {
    write_game_dir_readme(*opened);
    if (fresh) (void)gamedir::mark_made(*opened);
    TM_ASSIGN_OR_RETURN(auto saved, save_client_dir(chosen));
    return measure_saved(saved);
  }

  if (has_any_entry(*opened)) return refuse(kNotEmptyText);
  target.note_empty_and_owner();
  // The default folder is the launcher's by its place alone: its contents
  // elsewhere need the marker.
  const bool current_made = gamedir::made_by_launcher(current);

  // One rename when both lie on the same file system.
  const bool renamed =
      ::rmdir(chosen.c_str()) == 0 && ::rename(current.c_str(), chosen.c_str()) == 0;
  if (!renamed) {
    // The empty folder opened above, or the one made again in its place when
    // the rename failed after it went.
    if (!fs::exists(chosen)) opened = gamedir::open_game_dir(chosen);
    auto copied = opened ? storage::copy_dir_into(current, opened->fd())
                         : base::Result<void>(base::fail(opened.error()));
    if (!copied) {
      target.undo();
      return base::fail(copied.error().with_lead("Kopiëren mislukt: "));
    }
  } else {
    // The current folder took the chosen one's place: judged anew where it
    // lies now.
    opened = gamedir::open_game_dir(chosen, base::MakeFolders::no);
  }
  if (opened) {
    write_game_dir_readme(*opened);
    if (current_made) (void)gamedir::mark_made(*opened);
  }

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
      std::error_code ec;
      fs::create_directory(chosen, ec);
    }
    return base::fail(saved);
  }
  // What the launcher placed there is its own in the new place too.
  gamedir::move_placed_content(current_real.real, chosen_real.real);
  if (!renamed) (void)base::remove_tree(current);
  return measure_saved(*saved);
}

}  // namespace gamedir_move
