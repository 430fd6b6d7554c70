#include "launcher/src/gamedir_move/migration.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "launcher/src/gamedir/placed_record.h"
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
  explicit Mover(const paths::GameDir& game) : game_(game) {}

  std::uint64_t moved() const { return moved_; }

  base::Result<void> run(const fs::path& data, const fs::path& old_game) {
    const fs::path& game = game_.root();
    for (const char* name : kOldSubFolders) {
      const fs::path from = data / name;
      if (!is_folder(from)) continue;
      if (lies_within(game, from)) {
        logs::log_line(path_text(from) + " niet verhuisd: de ZELK-map ligt erin");
        continue;
      }
      if (auto r = move(from, name); !r) return r;
    }

    if (is_folder(old_game) && !same_path(old_game, game)) {
      if (auto why = reason_to_leave(old_game, game, data)) {
        logs::log_line("oude spelmap " + path_text(old_game) + " niet verhuisd: " + *why);
      } else if (auto r = empty_into_game(old_game); !r) {
        return r;
      }
    }

    const fs::path last_log = data / "laatste-start.log";
    if (is_file(last_log)) (void)move_entry(last_log, game_.below("laatste-start.log"));
    return {};
  }

 private:
  base::Result<void> move(const fs::path& from, const std::string& name) {
    TM_ASSIGN_OR_RETURN(auto r, move_entry(from, game_.below(name)));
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
      if (auto r = move(entry, entry.filename().string()); !r) return r;
    }
    // Entries whose names were taken in the game folder stay behind, and
    // the folder with them.
    (void)::rmdir(old_game.c_str());
    return {};
  }

  const paths::GameDir& game_;
  std::uint64_t moved_ = 0;
};

// Marks the game folder as made by the launcher where it may know that it
// is: it is new or empty, or (on the first look only) the data folder holds
// the record of what an older version placed there. Nothing in the game
// folder itself is proof: anyone who may write there could have put it.
void claim_game_dir(const paths::GameDir& game) {
  const fs::path flag = paths::app_data_dir() / kAdoptedFlag;
  const bool first_look = !readable(flag);
  if (!gamedir::made_by_launcher(game) &&
      (gamedir::new_or_empty(game) || (first_look && gamedir::has_placed_record(game)))) {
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

base::Result<bool> move_entry(const fs::path& source, const base::PathBelow& target) {
  TM_ASSIGN_OR_RETURN(auto into, base::open_parent(target, base::MakeFolders::yes));
  const std::string name = target.name();
  if (base::entry_status(into.get(), name)) return false;
  // A name that appears in the game folder meanwhile is never replaced.
  if (::renameat2(AT_FDCWD, source.c_str(), into.get(), name.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return false;
  // A file system that cannot promise that: the look above stands for it.
  if (errno == EINVAL && ::renameat(AT_FDCWD, source.c_str(), into.get(), name.c_str()) == 0)
    return true;

  // Another file system: copy, then remove the original. The entry itself is
  // looked at, never what a link names: a link moves as a link, and a pipe,
  // socket or device stays where it is.
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0)
    return base::fail(base::os_error(errno).with_lead(path_text(source) + " kopiëren mislukt: "));
  if (S_ISDIR(st.st_mode)) {
    const auto copied = [&]() -> base::Result<void> {
      // Only the player writes in what we make, whatever the umask.
      if (::mkdirat(into.get(), name.c_str(), 0755) != 0) return base::fail(base::os_error(errno));
      const base::UniqueFd made = base::open_folder_at(into.get(), name);
      if (!made.valid()) return base::fail(base::os_error(errno));
      return storage::copy_dir_into(source, made.get());
    }();
    if (!copied) {
      (void)base::remove_tree_at(into.get(), name);
      return base::fail(copied.error().with_lead(path_text(source) + " kopiëren mislukt: "));
    }
    (void)base::remove_tree(source);
    return true;
  }
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
    logs::log_line(path_text(source) + " niet verhuisd (pijp, socket of apparaat)");
    return false;
  }
  if (auto copied = storage::copy_file_or_link_into(source, into.get(), name); !copied)
    return base::fail(copied.error().with_lead(path_text(source) + " kopiëren mislukt: "));
  std::error_code ec;
  fs::remove(source, ec);
  return true;
}

void write_game_dir_readme(const paths::GameDir& game) {
  const std::string name(kReadmeMarker);
  if (base::entry_status(game.fd(), name)) return;
  (void)base::write_file_atomic_at(game.fd(), name, kReadmeText);
}

base::Result<paths::GameDir> prepare_game_dir(
    async::Mutex& game_folder_lock, const std::function<settings_file::Settings()>& settings) {
  std::lock_guard held(game_folder_lock);
  const settings_file::Settings chosen = settings();
  // Judged at every use: since it was chosen it may have become another
  // user's, or a link on its way may lead elsewhere. Made when missing.
  TM_ASSIGN_OR_RETURN(auto game, gamedir::open_game_dir(gamedir::resolve_game_dir(chosen)));
  claim_game_dir(game);
  if (base::entry_status(game.fd(), std::string(kMigratedMarker))) return game;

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
    logs::log_line(std::to_string(mover.moved()) + " onderdelen verhuisd naar " +
                   path_text(game.root()));
  }

  write_game_dir_readme(game);
  (void)base::write_file_atomic_at(game.fd(), std::string(kMigratedMarker), "1\n");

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
