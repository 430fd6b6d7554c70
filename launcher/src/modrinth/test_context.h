#pragma once

// Test helper: a mods context against a fake mod site.

#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/mods_context.h"
#include "testing/eventually.h"

namespace modrinth::test_support {

// For sites that answer: the read time-out is only a hang guard, so a busy
// machine that is slow to answer never turns into a failure.
inline http::ClientOptions test_limits() {
  http::ClientOptions o = http::launcher_client_options();
  o.connect_timeout = std::chrono::milliseconds(2000);
  o.read_timeout = testkit::kHangGuard;
  o.proxy_from_environment = false;
  return o;
}

// For a host that takes the connection and never answers: the time-out
// itself is what the test sees, and no answer can come in time anyway.
inline http::ClientOptions silent_host_limits() {
  http::ClientOptions o = test_limits();
  o.read_timeout = std::chrono::milliseconds(300);
  return o;
}

inline ModsContext test_context(const std::string& api, const std::filesystem::path& game_dir,
                                const http::ClientOptions& limits = test_limits()) {
  http::Client client = *http::Client::create(limits);
  config::LauncherConfig config = config::default_launcher_config();
  config.minecraft_version = "1.21.1";
  return ModsContext{
      .game_dir = gamedir::test_support::checked_game_dir(game_dir),
      .client = client,
      .download_client = *http::https_only_client(client),
      .api_base = api,
      .config = config,
      .managed_ids = {},
  };
}

}  // namespace modrinth::test_support
