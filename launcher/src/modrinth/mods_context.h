#pragma once

// The context every mods command works in: the checked game folder, the
// clients, the mod site's address, the configuration and the server's own
// mods, gathered once per command.

#include <set>
#include <string>
#include <vector>

#include "base/http/http_client.h"
#include "launcher/src/config/config.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

// What a mods command works with.
struct ModsContext {
  paths::GameDir game_dir;  // judged and opened once per command
  http::Client client;      // the shared client: mod-site requests
  // Mod files: https only (plain http only to this machine), also after
  // redirects.
  http::Client download_client;
  std::string api_base;           // the mod site's API address
  config::LauncherConfig config;  // minecraftVersion and modPolicy
  std::set<std::string> managed_ids;
  // The server's own mod files (their names in mods/), from the same read.
  std::vector<std::string> managed_files;
};

}  // namespace modrinth
