#include "launcher/src/gamedir_move/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/config/config.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/content_sync.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/official/official_profiles.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/storage/storage.h"
#include "platform/folders/folders.h"

namespace gamedir_move {

namespace fs = std::filesystem;
using gamedir::lies_within;
using gamedir::path_text;
using gamedir::same_path;

namespace {

// The old game sub-folders of the data folder, in the order they move.
constexpr const char* kOldSubFolders[] = {"versions", "libraries", "assets", "runtime", "natives"};

bool exists_any(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Why the old game folder's entries must stay where they are, if they must.
std::optional<std::string> reason_to_leave(const fs::path& old_game, const fs::path& game,
                                           const fs::path& data) {
  if (lies_within(game, old_game)) return "de ZELK-map ligt erin";
  if (lies_within(data, old_game)) return "de launchermap ligt erin";
  for (const fs::path& base : platform::personal_folders()) {
    if (lies_within(base, old_game)) return "het is een persoonlijke hoofdmap";
  }
  for (const fs::path& temporary : platform::temporary_folders()) {
    if (lies_within(temporary, old_game)) return "het is een map voor tijdelijke bestanden";
  }
  if (lies_within(old_game, game)) return "ze ligt in de ZELK-map";
  return std::nullopt;
}

class Mover {
 public:
  explicit Mover(fs::path game) : game_(std::move(game)) {}

  std::uint64_t moved() const { return moved_; }

  base::Result<void> run(const fs::path& data, const fs::path& old_game) {
    std::error_code ec;
    fs::create_directories(game_, ec);
    if (ec) return base::fail(base::io_error(ec).with_lead(path_text(game_) + ": "));

    for (const char* name : kOldSubFolders) {
      const fs::path from = data / name;
      if (!is_folder(from)) continue;
      if (lies_within(game_, from)) {
        logs::log_line(path_text(from) + " niet verhuisd: de ZELK-map ligt erin");
        continue;
      }
      if (auto r = move(from, game_ / name); !r) return r;
    }

    if (is_folder(old_game) && !same_path(old_game, game_)) {
      if (auto why = reason_to_leave(old_game, game_, data)) {
        logs::log_line("oude spelmap " + path_text(old_game) + " niet verhuisd: " + *why);
      } else if (auto r = empty_into_game(old_game); !r) {
        return r;
      }
    }

    const fs::path last_log = data / "laatste-start.log";
    if (is_file(last_log)) (void)move_entry(last_log, game_ / "laatste-start.log");
    return {};
  }

 private:
  base::Result<void> move(const fs::path& from, const fs::path& to) {
    TM_ASSIGN_OR_RETURN(auto r, move_entry(from, to));
    if (r) ++moved_;
    return {};
  }

  base::Result<void> empty_into_game(const fs::path& old_game) {
    std::error_code ec;
    fs::directory_iterator it(old_game, ec);
    if (ec) return std::unexpected(base::io_error(ec));
    // The names first: entries leave the folder while it is being read.
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(it->path());
    for (const fs::path& entry : entries) {
      if (auto r = move(entry, game_ / entry.filename()); !r) return r;
    }
    // Entries whose names were taken in the game folder stay behind, and
    // the folder with them.
    (void)::rmdir(old_game.c_str());
    return {};
  }

  fs::path game_;
  std::uint64_t moved_ = 0;
};

// Whether an older version, which knew no marker, played in `game`.
bool older_version_played_in(const fs::path& game) {
  const base::UniqueFd fd = base::open_folder(game);
  if (!fd.valid()) return false;
  for (std::string_view name : {std::string_view(install::kManagedFilesName), kMigratedMarker}) {
    const auto status = base::entry_status(fd.get(), std::string(name));
    if (status && S_ISREG(status->st_mode)) return true;
  }
  return false;
}

// Marks `game` as made by the launcher where it may know that it is.
void claim_game_dir(const fs::path& game) {
  const fs::path flag = paths::app_data_dir() / kAdoptedFlag;
  const bool first_look = !readable(flag);
  if (!gamedir::made_by_launcher(game) &&
      (gamedir::new_or_empty(game) || (first_look && older_version_played_in(game)))) {
    std::error_code ec;
    fs::create_directories(game, ec);
    if (auto marked = gamedir::mark_made(game); !marked)
      logs::log_line("ZELK-map niet gemarkeerd: " + marked.error().text());
  }
  if (first_look) (void)base::write_file_atomic(flag, "1\n");
}

void remove_our_official_profiles() {
  for (const auto& file : {official::profiles_file(), official::store_profiles_file()}) {
    if (file && official::remove_official_profile(*file)) {
      logs::log_line("ZELK-profiel verwijderd uit " + path_text(*file));
    }
  }
}

}  // namespace

base::Result<bool> move_entry(const fs::path& source, const fs::path& target) {
  if (exists_any(target)) return false;
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(base::io_error(ec));
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return true;

  // Another file system: copy, then remove the original. The entry itself is
  // looked at, never what a link names: a link moves as a link, and a pipe,
  // socket or device stays where it is.
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0)
    return base::fail(base::os_error(errno).with_lead(path_text(source) + " kopiëren mislukt: "));
  if (S_ISDIR(st.st_mode)) {
    if (auto copied = storage::copy_dir_recursive(source, target); !copied) {
      (void)base::remove_tree(target);
      return base::fail(copied.error().with_lead(path_text(source) + " kopiëren mislukt: "));
    }
    (void)base::remove_tree(source);
    return true;
  }
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
    logs::log_line(path_text(source) + " niet verhuisd (pijp, socket of apparaat)");
    return false;
  }
  if (auto copied = storage::copy_file_or_link(source, target); !copied)
    return base::fail(copied.error().with_lead(path_text(source) + " kopiëren mislukt: "));
  fs::remove(source, ec);
  return true;
}

void write_game_dir_readme(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path readme = folder / kReadmeMarker;
  if (readable(readme)) return;
  (void)base::write_file_atomic(readme, kReadmeText);
}

base::Result<fs::path> prepare_game_dir(async::Mutex& game_folder_lock,
                                        const std::function<settings_file::Settings()>& settings) {
  std::lock_guard held(game_folder_lock);
  const settings_file::Settings chosen = settings();
  const fs::path game = gamedir::resolve_game_dir(chosen);
  // Judged at every use: since it was chosen it may have become another
  // user's, or a link on its way may lead elsewhere.
  TM_RETURN_IF_ERROR(gamedir::check_game_dir_for_use(game));
  claim_game_dir(game);
  if (readable(game / kMigratedMarker)) return game;

  const fs::path data = paths::app_data_dir();
  const std::string_view old_setting = base::trim(chosen.game_dir);
  const fs::path old_game =
      old_setting.empty() ? data / "game" : fs::path(std::string(old_setting));

  if (is_folder(old_game) && game::count_game_processes(old_game) != 0) {
    logs::log_line("verhuizen naar de ZELK-map uitgesteld: het spel draait nog uit de oude map");
    return game;
  }

  Mover mover(game);
  if (auto done = mover.run(data, old_game); !done) {
    logs::log_line("verhuizen naar de ZELK-map mislukt (volgende start opnieuw): " +
                   done.error().text());
    return game;
  }
  if (mover.moved() != 0) {
    logs::log_line(std::to_string(mover.moved()) + " onderdelen verhuisd naar " + path_text(game));
  }

  write_game_dir_readme(game);
  (void)base::write_file_atomic(game / kMigratedMarker, "1\n");

  // Saved over the file as it is now: the moves may have taken long.
  if (!chosen.game_dir.empty())
    (void)settings_file::update_settings_file(
        [](settings_file::Settings& s) { s.game_dir.clear(); });
  if (!config::load_launcher_config().values.allow_official_launcher)
    remove_our_official_profiles();
  return game;
}

void migrate_game_folder(async::Mutex& game_folder_lock,
                         const std::function<settings_file::Settings()>& settings) {
  if (auto prepared = prepare_game_dir(game_folder_lock, settings); !prepared)
    logs::log_line("ZELK-map niet gebruikt: " + prepared.error().text());
}

}  // namespace gamedir_move
