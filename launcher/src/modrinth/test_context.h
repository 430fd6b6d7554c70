#pragma once

// Test helper: a mods context against a fake mod site, with short limits.

#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/src/modrinth/managed_mods.h"

namespace modrinth::test_support {

inline http::ClientOptions short_limits() {
  http::ClientOptions o = http::launcher_client_options();
  o.connect_timeout = std::chrono::milliseconds(2000);
  o.read_timeout = std::chrono::milliseconds(300);
  o.proxy_from_environment = false;
  return o;
}

inline ModsContext test_context(const std::string& api, const std::filesystem::path& game_dir) {
  http::Client client = *http::Client::create(short_limits());
  config::LauncherConfig config = config::default_launcher_config();
  config.minecraft_version = "1.21.1";
  return ModsContext{
      .game_dir = game_dir,
      .client = client,
      .download_client = *http::https_only_client(client),
      .api_base = api,
      .config = config,
      .managed_ids = {},
  };
}

}  // namespace modrinth::test_support
