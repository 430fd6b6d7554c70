#pragma once

// Where the launcher is installed and its uninstall entry in the registry
// stand-in.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace setup {

struct UninstallKey {
  platform::registry::Hive hive = platform::registry::Hive::current_user;
  std::string path;  // e.g. "Software\...\Uninstall\TavenMoor Launcher"
};

// The launcher's uninstall entry of the current user: the key "TavenMoor
// Launcher", else the first other entry whose DisplayName is exactly "ZELK
// Launcher", "ZELK RP Launcher" or "TavenMoor Launcher". None when there is
// no such entry.
std::optional<UninstallKey> find_uninstall_key();

// The install folder: the entry's InstallLocation without double quotes at
// its ends, else "TavenMoor Launcher" in the application-data folder (in the
// temporary folder when that cannot be found). Never fails.
std::filesystem::path resolve_install_dir();

// The folder where the package installs when there is no entry.
std::filesystem::path default_install_dir();

}  // namespace setup
