#include "launcher/src/modrinth/registry/extras_sync.h"

#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/modrinth/registry/extra_mods.h"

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
  const fs::path target = game_dir / "mods" / mod.file_name;
  if (digest_matches(file_sha512_hex(target), mod.sha512)) return {};
  return base::write_file_atomic(target, *bytes);
}

}  // namespace

base::Result<std::set<std::string>> sync_extra_mods(const fs::path& game_dir,
                                                    const std::set<std::string>& manifest_names,
                                                    async::ProgressSink* progress) {
  const Registry registry = load_extra_mods(game_dir);
  std::error_code ec;
  fs::create_directories(game_dir / "mods", ec);
  if (ec) return std::unexpected(base::io_error(ec));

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
      fs::remove(game_dir / "mods" / mod.file_name, ec);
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
