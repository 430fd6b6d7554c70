#include "launcher/src/gamedir_move/set_game_dir.h"

#include <fcntl.h>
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
#include "launcher/src/game/own_games.h"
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

// A folder by the folder it lies in, held open, and its name there: what
// the move renames, whatever the names lead to by then.
struct HeldName {
  base::UniqueFd parent;  // opened as a path only
  std::string name;

  // Whether the name holds the folder `id` now.
  bool holds(const gamedir::FileId& id) const {
    const auto st = base::entry_status(parent.get(), name);
    return st && S_ISDIR(st->st_mode) && gamedir::FileId{st->st_dev, st->st_ino} == id;
  }
};

// The open folder `folder`, which lies at `real`: its identity and its name
// held by its parent; none when that name no longer leads to it.
std::optional<std::pair<gamedir::FileId, HeldName>> hold(int folder, const fs::path& real) {
  struct stat st {};
  if (!real.has_filename() || ::fstat(folder, &st) != 0) return std::nullopt;
  const gamedir::FileId id{st.st_dev, st.st_ino};
  HeldName held{base::UniqueFd(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                real.filename().string()};
  if (!held.parent.valid() || !held.holds(id)) return std::nullopt;
  return std::pair{id, std::move(held)};
}

// Removes the folder `id` at `held`'s name when it is still there and empty.
void remove_if_empty(const HeldName& held, const gamedir::FileId& id) {
  if (held.holds(id)) (void)::unlinkat(held.parent.get(), held.name.c_str(), AT_REMOVEDIR);
}

// Swaps what the names `a` and `b` hold, in one step, when they hold the
// folders `in_a` and `in_b`: nothing is replaced or removed, and neither
// name is empty for a moment. Swapped again, it is taken back.
bool swap_places(const HeldName& a, const gamedir::FileId& in_a, const HeldName& b,
                 const gamedir::FileId& in_b) {
  if (!a.holds(in_a) || !b.holds(in_b)) return false;
  return ::renameat2(a.parent.get(), a.name.c_str(), b.parent.get(), b.name.c_str(),
                     RENAME_EXCHANGE) == 0;
}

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
  // Moved away, a game the launcher started (wherever it runs from) would
  // lose its files under it.
  if (game::count_game_processes(current) != 0 || (move_files && game::own_game_running()))
    return not_now(kGameRunsText);

  struct stat st {};
  const bool existed = ::lstat(chosen.c_str(), &st) == 0;
  // A folder made now, or taken while it holds nothing, is the launcher's to
  // clean up in; one that holds the player's files is not.
  const bool fresh = gamedir::new_or_empty(chosen);
  // Everything written into the chosen folder goes into the folder judged
  // here, made when missing. A folder that may not be used says so itself.
  auto opened = gamedir::open_game_dir(chosen);
  if (!opened && opened.error().reason() == base::Reason::game_folder) return base::fail(opened);
  if (!opened)
    return base::fail(
        opened.error().with_lead("Map maken lukt niet: ").because(base::Reason::game_folder));

  const gamedir::WalkedPath current_walked = gamedir::walk_path(current);
  if (!move_files || !current_walked.where.identity) {
    write_game_dir_readme(*opened);
    if (fresh) (void)gamedir::mark_made(*opened);
    TM_ASSIGN_OR_RETURN(auto saved, save_client_dir(chosen));
    return measure_saved(saved);
  }

  if (has_any_entry(*opened)) return refuse(kNotEmptyText);
  // The default folder is the launcher's by its place alone: its contents
  // elsewhere need the marker.
  const bool current_made = gamedir::made_by_launcher(current);

  // One swap of the two folders when both lie on the same file system: the
  // current folder takes the chosen one's name, the empty chosen folder the
  // current one's, and nothing at either name is replaced or removed.
  const auto from = hold(current_walked.deepest.get(), current_walked.where.real);
  const auto into = hold(opened->fd(), opened->real());
  const bool swapped =
      from && into && swap_places(from->second, from->first, into->second, into->first);
  storage::CopyMade copy;
  const auto take_copy_back = [&] {
    storage::take_back(opened->fd(), copy);
    if (!existed && into) remove_if_empty(into->second, into->first);
  };
  if (swapped) {
    // The current folder took the chosen one's place: judged anew where it
    // lies now.
    opened = gamedir::open_game_dir(chosen, base::MakeFolders::no);
  } else if (auto copied = storage::copy_dir_into_new(current, opened->fd(), copy); !copied) {
    take_copy_back();
    return base::fail(copied.error().with_lead("Kopiëren mislukt: "));
  }

  auto saved = save_client_dir(chosen);
  if (!saved) {
    // The setting still names the old folder: that is where the files go
    // back to, or stay.
    if (!swapped) {
      take_copy_back();
    } else if (!swap_places(from->second, into->first, into->second, from->first)) {
      return base::fail(saved.error().with_text(
          saved.error().text() + " (je bestanden staan nu in " + path_text(chosen) + ")"));
    } else if (!existed) {
      remove_if_empty(into->second, into->first);
    }
    return base::fail(saved);
  }
  if (opened) {
    write_game_dir_readme(*opened);
    if (current_made) (void)gamedir::mark_made(*opened);
  }
  // The empty chosen folder the swap left at the current folder's name.
  if (swapped) remove_if_empty(from->second, into->first);
  // What the launcher placed there is its own in the new place too.
  gamedir::move_placed_content(current_real.real, chosen_real.real);
  if (!swapped) (void)base::remove_tree(current);
  return measure_saved(*saved);
}

}  // namespace gamedir_move
