#include "launcher/src/gamedir/folder_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/official/official_profiles.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace gamedir {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNothingThere =
    "; daarin schrijft en verwijdert de launcher niets. Kies bij Instellingen › Opslag een "
    "andere map.";

std::vector<fs::path> personal_and_ours() {
  std::vector<fs::path> out = platform::personal_folders();
  out.emplace_back("/");
  out.push_back(paths::app_data_dir());
  return out;
}

std::vector<fs::path> official_folders() {
  std::vector<fs::path> out;
  for (auto folder : {official::official_launcher_dir(), official::store_launcher_dir()})
    if (folder) out.push_back(std::move(*folder));
  return out;
}

// The launcher's own files that a folder it may take as new can hold.
bool is_marker_name(std::string_view name) {
  return name == kMadeMarker || name == kReadmeMarker || name == kMigratedMarker;
}

}  // namespace

std::optional<FolderProblem> game_dir_problem(const fs::path& folder) {
  const ResolvedPath where = resolve_path(folder);
  const auto holds_any = [&where](const std::vector<fs::path>& folders) {
    return std::ranges::any_of(
        folders, [&where](const fs::path& f) { return leads_within(resolve_path(f), where); });
  };
  if (holds_any(personal_and_ours())) return FolderProblem::personal;
  if (holds_any(platform::temporary_folders())) return FolderProblem::temporary;
  if (holds_any(platform::system_folders())) return FolderProblem::system;
  if (holds_any(official_folders())) return FolderProblem::official;
  if (where.open_to_others) return FolderProblem::shared;
  // A folder of root's is the system's: whether we may write there says it.
  struct stat st {};
  if (::stat(where.real.c_str(), &st) == 0 && st.st_uid != ::geteuid() && st.st_uid != 0)
    return FolderProblem::not_ours;
  if (::faccessat(AT_FDCWD, where.deepest.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return FolderProblem::not_writable;
  return std::nullopt;
}

base::Error game_dir_refusal(FolderProblem problem, const fs::path& game_dir) {
  const std::string named = "De ZELK-map " + path_text(game_dir);
  std::string text;
  switch (problem) {
    case FolderProblem::personal:
      text = named +
             " is of bevat een persoonlijke map (zoals je thuismap, een map met je instellingen of "
             "gegevens, of de map van de launcher)";
      break;
    case FolderProblem::temporary:
      text = named + " is of bevat een map voor tijdelijke bestanden (zoals /tmp)";
      break;
    case FolderProblem::system:
      text = named + " is of bevat een map van het systeem of een map die alle gebruikers delen";
      break;
    case FolderProblem::official:
      text = named + " is of bevat de map van de officiële Minecraft Launcher";
      break;
    case FolderProblem::shared:
      text = "In de ZELK-map " + path_text(game_dir) +
             " kunnen ook andere gebruikers van deze computer bestanden neerzetten of vervangen";
      break;
    case FolderProblem::not_ours:
      text = named + " is van een andere gebruiker van deze computer";
      break;
    case FolderProblem::not_writable:
      return base::Error(base::ErrorKind::no_access,
                         "Je mag niet schrijven in de ZELK-map " + path_text(game_dir) +
                             ". Geef jezelf schrijfrechten of kies bij Instellingen › Opslag een "
                             "andere map.");
  }
  return base::Error(base::ErrorKind::no_access, text + std::string(kNothingThere));
}

base::Result<void> check_game_dir_for_use(const fs::path& game_dir) {
  if (auto problem = game_dir_problem(game_dir))
    return base::fail(game_dir_refusal(*problem, game_dir));
  return {};
}

bool made_by_launcher(int game_fd, const fs::path& game_dir) {
  const auto marker = base::entry_status(game_fd, std::string(kMadeMarker));
  if (marker && S_ISREG(marker->st_mode)) return true;
  struct stat opened {};
  struct stat named {};
  return same_path(game_dir, default_game_dir()) && ::fstat(game_fd, &opened) == 0 &&
         ::lstat(game_dir.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool made_by_launcher(const fs::path& game_dir) {
  const base::UniqueFd fd = base::open_folder(game_dir);
  return fd.valid() && made_by_launcher(fd.get(), game_dir);
}

base::Result<void> mark_made(const fs::path& game_dir) {
  const base::UniqueFd fd = base::open_folder(game_dir);
  if (!fd.valid()) return base::fail(base::os_error(errno));
  const auto marker = base::entry_status(fd.get(), std::string(kMadeMarker));
  if (marker && S_ISREG(marker->st_mode)) return {};
  return base::write_file_atomic(game_dir / kMadeMarker, "1\n");
}

bool new_or_empty(const fs::path& folder) {
  const base::UniqueFd fd = base::open_folder(folder);
  if (!fd.valid()) return errno == ENOENT;
  auto names = base::folder_names(fd.get());
  return names && std::ranges::all_of(*names, is_marker_name);
}

}  // namespace gamedir
