/*
 * Finds the launcher's uninstall entry in the current user's registry and turns it into an install
 * folder. resolve_install_dir asks find_uninstall_key for the key's path, opens that key to read
 * its location, and falls back to default_install_dir when anything on the way is absent. Nothing
 * is cached, so a call sees the registry as it is then.
 */
#include "setup/src/common/install_dir.h"

#include "platform/folders/folders.h"
#include "setup/src/common/names.h"

namespace setup {

namespace fs = std::filesystem;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

std::optional<UninstallKey> find_uninstall_key() {
  auto root = Key::open(Hive::current_user, kUninstallRoot, Access::read);
  if (!root) return std::nullopt;
  const std::string prefix = std::string(kUninstallRoot) + "\\";
  const std::string ours = prefix + std::string(kEntryKeyName);
  if (Key::open(Hive::current_user, ours, Access::read))
    return UninstallKey{Hive::current_user, ours};

  auto names = root->subkeys();
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    const std::string path = prefix + name;
    auto key = Key::open(Hive::current_user, path, Access::read);
    if (!key) continue;
    auto display = key->get_text("DisplayName");
    // An entry without a readable DisplayName compares as empty text, so it matches none of the
    // names and the search goes on.
    const std::string text = display && *display ? **display : std::string();
    if (text == "ZELK Launcher" || text == "ZELK RP Launcher" || text == "TavenMoor Launcher") {
      return UninstallKey{Hive::current_user, path};
    }
  }
  return std::nullopt;
}

fs::path default_install_dir() {
  fs::path base = platform::find_local_app_data_dir().value_or(platform::temp_dir());
  return base / kInstallFolderName;
}

fs::path resolve_install_dir() {
  if (auto entry = find_uninstall_key()) {
    if (auto key = Key::open(entry->hive, entry->path, Access::read)) {
      auto location = key->get_text("InstallLocation");
      std::string text = location && *location ? **location : std::string();
      // Text "/opt/x" in quotes gives first 1 and last 6, so /opt/x; empty text or quotes alone
      // leave first at npos.
      std::size_t first = text.find_first_not_of('"');
      std::size_t last = text.find_last_not_of('"');
      if (first != std::string::npos) return fs::path(text.substr(first, last - first + 1));
    }
  }
  return default_install_dir();
}

}  // namespace setup
