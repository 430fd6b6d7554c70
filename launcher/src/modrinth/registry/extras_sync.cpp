#include "launcher/src/modrinth/registry/extras_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/modrinth/registry/extra_mods.h"
#include "launcher/src/paths/paths.h"

namespace mod_registry {

namespace fs = std::filesystem;

namespace {

bool digest_matches(const std::optional<std::string>& actual, std::string_view expected) {
  return actual && base::equals_ignore_ascii_case(*actual, expected);
}

std::string damaged_text(const InstalledMod& mod) {
  return mod.title + " is beschadigd; installeer hem opnieuw bij Mods";
}

// No mod jar comes near this; one that does is not what we downloaded.
constexpr std::size_t kMaxExtraJarBytes = std::size_t{256} << 20;

// One enabled extra into mods; the source is read once, checked, and written
// only when the copy in mods differs.
base::Result<void> place_extra(const fs::path& game_dir, const InstalledMod& mod) {
  auto bytes = base::read_file(extras_dir(game_dir) / mod.file_name, kMaxExtraJarBytes);
  if (!bytes || !base::equals_ignore_ascii_case(crypto::sha512_hex(*bytes), mod.sha512)) {
    return base::fail(base::ErrorKind::invalid, damaged_text(mod));
  }
  const base::PathBelow target = paths::in_game_dir(game_dir, "mods") / mod.file_name;
  if (digest_matches(file_sha512_hex(target, kMaxExtraJarBytes), mod.sha512)) return {};
  return base::write_file_atomic(target, *bytes);
}

// Whether the regular file `name` of the open folder `folder` is the entry
// `entry` and holds the bytes whose SHA-512 is `sha512`.
bool holds_recorded_bytes(int folder, const std::string& name, const struct stat& entry,
                          std::string_view sha512) {
  auto opened = base::open_regular_file_at(folder, name);
  if (!opened) return false;
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0 || st.st_dev != entry.st_dev || st.st_ino != entry.st_ino)
    return false;
  std::string bytes;
  if (base::read_to_end(opened->get(), bytes, kMaxExtraJarBytes) != 0) return false;
  return base::equals_ignore_ascii_case(crypto::sha512_hex(bytes), sha512);
}

}  // namespace

void remove_placed_copy(const fs::path& game_dir, const InstalledMod& mod) {
  const base::UniqueFd game = base::open_folder(game_dir);
  if (!game.valid()) return;
  const base::UniqueFd mods = base::open_folder_at(game.get(), "mods", base::LinkStep::follow);
  if (!mods.valid()) return;
  const auto entry = base::entry_status(mods.get(), mod.file_name);
  if (!entry || !S_ISREG(entry->st_mode)) return;
  if (!gamedir::made_by_launcher(game.get(), game_dir) &&
      !holds_recorded_bytes(mods.get(), mod.file_name, *entry, mod.sha512)) {
    logs::log_line("mods/" + base::utf8_lossy(mod.file_name) +
                   " niet verwijderd: het is niet de kopie die de launcher daar neerzette");
    return;
  }
  (void)::unlinkat(mods.get(), mod.file_name.c_str(), 0);
}

base::Result<std::set<std::string>> sync_extra_mods(const fs::path& game_dir,
                                                    const std::set<std::string>& manifest_names,
                                                    async::ProgressSink* progress) {
  // Not passed over in silence either: its mods would go missing from the game.
  TM_RETURN_IF_ERROR(check_extras_folder(game_dir));
  const Registry registry = load_extra_mods(game_dir);
  TM_RETURN_IF_ERROR(
      base::open_folder(paths::in_game_dir(game_dir, "mods"), base::MakeFolders::yes));

  std::set<std::string> keep;
  const std::uint64_t total = registry.mods.size();
  std::uint64_t done = 0;
  for (const InstalledMod& mod : registry.mods) {
    if (!is_valid_mod_file_name(mod.file_name)) {
      logs::log_line("extra mod met ongeldige bestandsnaam overgeslagen");
    } else if (manifest_names.contains(mod.file_name)) {
      // The server delivers a file of this name: its content decides.
    } else if (mod.enabled) {
      if (auto placed = place_extra(game_dir, mod); !placed) return base::fail(placed);
      keep.insert(mod.file_name);
    } else {
      remove_placed_copy(game_dir, mod);
    }
    ++done;
    if (progress) progress->report(kExtrasStage, kExtrasLabel, done, total);
  }
  return keep;
}

std::string_view last_path_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace mod_registry
