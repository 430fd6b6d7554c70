#include "launcher/src/extramods/extras_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/placed_record.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"

namespace extramods {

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

// The copy's path below the game folder, as the record of placed files
// names it.
std::string copy_path(const InstalledMod& mod) { return "mods/" + mod.file_name; }

// One enabled extra into mods; the source is read once, checked, and written
// only when the copy in mods differs. A file of that name that the launcher
// did not place (the player's own, in a mods folder that is theirs too) is
// not replaced.
base::Result<void> place_extra(const paths::GameDir& game, const InstalledMod& mod) {
  auto bytes = base::read_file(extras_dir(game) / mod.file_name, kMaxExtraJarBytes);
  if (!bytes || !base::equals_ignore_ascii_case(crypto::sha512_hex(*bytes), mod.sha512)) {
    return base::fail(base::ErrorKind::invalid, damaged_text(mod));
  }
  const base::PathBelow target = game.below(copy_path(mod));
  if (digest_matches(file_sha512_hex(target, kMaxExtraJarBytes), mod.sha512)) return {};
  TM_ASSIGN_OR_RETURN(auto mods, base::open_parent(target));
  if (base::entry_status(mods.get(), mod.file_name) &&
      !gamedir::is_ours(game, gamedir::read_placed_content(game), copy_path(mod), mods.get(),
                        mod.file_name))
    return base::fail(gamedir::not_placed_refusal(game, copy_path(mod)));
  TM_RETURN_IF_ERROR(base::write_file_atomic_at(mods.get(), mod.file_name, *bytes));
  // The copy just written, known by the file itself.
  auto placed = gamedir::placed_file_at(mods.get(), mod.file_name, crypto::sha1_hex(*bytes));
  if (!placed) return {};
  return gamedir::update_placed_content(game, [&](gamedir::PlacedContent& record) {
    record.insert_or_assign(copy_path(mod), *placed);
  });
}

}  // namespace

void remove_placed_copy(const paths::GameDir& game, const InstalledMod& mod) {
  auto mods = base::open_folder(game.below("mods"));
  if (!mods) return;
  const auto entry = base::entry_status(mods->get(), mod.file_name);
  if (!entry || !S_ISREG(entry->st_mode)) return;
  if (!gamedir::is_ours(game, gamedir::read_placed_content(game), copy_path(mod), mods->get(),
                        mod.file_name)) {
    logs::log_line("mods/" + base::utf8_lossy(mod.file_name) +
                   " niet verwijderd: het is niet de kopie die de launcher daar neerzette");
    return;
  }
  if (::unlinkat(mods->get(), mod.file_name.c_str(), 0) != 0) return;
  (void)gamedir::update_placed_content(
      game, [&](gamedir::PlacedContent& record) { record.erase(copy_path(mod)); });
}

base::Result<std::set<std::string>> sync_extra_mods(const paths::GameDir& game_dir,
                                                    const std::set<std::string>& manifest_names,
                                                    async::ProgressSink* progress) {
  // Not passed over in silence either: its mods would go missing from the game.
  TM_RETURN_IF_ERROR(check_extras_folder(game_dir));
  const ExtraMods extra_mods = load_extra_mods(game_dir);
  TM_RETURN_IF_ERROR(base::open_folder(game_dir.below("mods"), base::MakeFolders::yes));

  std::set<std::string> keep;
  const std::uint64_t total = extra_mods.mods.size();
  std::uint64_t done = 0;
  for (const InstalledMod& mod : extra_mods.mods) {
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

}  // namespace extramods
