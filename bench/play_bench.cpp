// Driver of bench/play (not a test).
//
//   play_bench play <game folder> <base address> <runs>
//       with HOME (and the XDG folders) pointing at a folder of the bench and
//       a Secret Service on the session bus: stores a signed-in session,
//       writes the settings for <game folder>, and presses play 1 + <runs>
//       times against services under <base address> (/manifest.json,
//       /mc/version_manifest_v2.json, /objects, /meta, /maven/). The first
//       press installs what is missing and warms the process up, as the
//       background pass does in the launcher before the player presses play.
//       Prints the seconds from the play call to the game process running,
//       one line per press (the first one first), and waits for each game to
//       end before the next press. On a failure prints the error text and
//       exits with status 1.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/http/http_client.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/command/command.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/store/cosmetics_store.h"
#include "testing/fake_app_handle.h"

namespace {

// Online-form player id (not a name-based one): the outfit step needs no
// look-up.
constexpr const char* kPlayerId = "4f3c8a1e2b7d4c9a8e6f1a2b3c4d5e6f";

std::expected<void, std::string> prepare(const std::string& game, const std::string& base) {
  endpoints::Endpoints table = endpoints::get();
  table.mojang_version_manifest = base + "/mc/version_manifest_v2.json";
  table.mojang_assets = base + "/objects";
  table.fabric_meta = base + "/meta";
  table.fabric_maven = base + "/maven/";
  // Nothing below may reach these; they point at the local server all the same.
  table.mojang_profiles = table.ms_identity = table.xbox_user_auth = table.xbox_xsts =
      table.minecraft_services = table.java_distribution = base;
  endpoints::set_for_test(table);

  settings::Settings s = settings::default_settings();
  s.clientDir = game;
  s.onPlay = "tray";
  s.ramMb = 1024;
  if (auto saved = settings::save_settings_file(s); !saved) return saved;

  // A day-long session: the flow uses it without asking Microsoft.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auth::Session session{"bench-at", static_cast<std::uint64_t>(now) + 86400,
                        auth::Profile{kPlayerId, "Bench", std::nullopt}, "2535"};
  if (auto w = auth::write_secret(auth::kSessionEntry, auth::session_to_json(session)); !w)
    return w;
  if (auto w = auth::write_secret(auth::kRefreshTokenEntry, "bench-rt"); !w) return w;
  if (auto r = accounts::remember_azure_account(session); !r) return std::unexpected(r.error());
  return {};
}

int play_runs(const std::string& game, const std::string& base, int runs) {
  if (auto ready = prepare(game, base); !ready) {
    std::cerr << ready.error() << "\n";
    return 1;
  }
  auto client = http::Client::create(http::launcher_client_options());
  if (!client) return 1;
  config::LoadedConfig loaded;
  loaded.config.manifestUrl = base + "/manifest.json";
  loaded.config.authMode = "own-azure";
  loaded.config.azureClientId = "bench-client";
  loaded.baseDir = paths::app_data_dir();

  // A silent app: events and window requests go nowhere.
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  app->post_inline = true;
  command::Services services(loaded, *client);
  install::PrefetchStatusCell prefetch;
  install::ServerOfflineFlag offline;
  play::PlayEnv env{
      app, services, prefetch, offline, store::open_local_store(paths::app_data_dir()), {}};
  env.watch.after_game = [](const webshell::AppHandlePtr&) {};

  for (int run = 0; run <= runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto result = play::play(env);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) {
      std::cerr << result.error() << "\n";
      return 1;
    }
    std::printf("%.3f\n", took.count());
    std::fflush(stdout);
    // The watcher clears the flag once the game has ended.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (game::game_running_flag.load()) {
      if (std::chrono::steady_clock::now() > limit) {
        std::cerr << "the game did not end within 2 minutes\n";
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "play" && argc == 5) return play_runs(argv[2], argv[3], std::stoi(argv[4]));
  std::cerr << "usage: play_bench play <game folder> <base address> <runs>\n";
  return 2;
}
