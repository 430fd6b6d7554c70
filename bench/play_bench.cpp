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
//       Prints per press (the first one first) one line of two numbers: the
//       seconds from the play call to the game process start (the moment
//       the launcher puts the game's new start log in place, right before
//       the spawn) and the seconds until the play call answers (after the check
//       that the game did not die at once). Waits for each game to end
//       before the next press. On a failure prints the error text and exits
//       with status 1.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/game/game_start.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/install/server_offline.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/store/cosmetics_store.h"
#include "launcher/src/workenv/late_reads.h"
#include "launcher/src/workenv/work_env.h"
#include "testing/fake_app_handle.h"

namespace {

// Online-form player id (not a name-based one): the outfit step needs no
// look-up.
constexpr const char* kPlayerId = "4f3c8a1e2b7d4c9a8e6f1a2b3c4d5e6f";

base::Result<void> prepare(const std::string& game, const std::string& base,
                           const auth::SecretStore& keyring) {
  endpoints::Endpoints table = endpoints::get();
  table.mojang_version_manifest = base + "/mc/version_manifest_v2.json";
  table.mojang_assets = base + "/objects";
  table.fabric_meta = base + "/meta";
  table.fabric_maven = base + "/maven/";
  // Nothing below may reach these; they point at the local server all the same.
  table.mojang_profiles = table.ms_identity = table.xbox_user_auth = table.xbox_xsts =
      table.minecraft_services = table.java_distribution = base;
  endpoints::set_for_test(table);

  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = game;
  s.on_play = "tray";
  s.ram_mb = 1024;
  if (auto saved = settings_file::save_settings_file(s); !saved) return saved;

  // A day-long session: the flow uses it without asking Microsoft.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auth::Session session{"bench-at", static_cast<std::uint64_t>(now) + 86400,
                        auth::Profile{kPlayerId, "Bench", std::nullopt}, "2535"};
  if (auto w = auth::write_secret(keyring, auth::kSessionEntry, auth::session_to_json(session)); !w)
    return w;
  if (auto w = auth::write_secret(keyring, auth::kRefreshTokenEntry, "bench-rt"); !w) return w;
  accounts::AccountStore account_store(keyring);
  if (auto r = account_store.remember_azure_account(session); !r) return base::fail(r);
  return {};
}

// The moment the game's start log appears in the game folder: the launcher
// creates it anew (under a temporary name, then renamed into place) for the
// game process right before the spawn.
class StartWatch {
 public:
  explicit StartWatch(const std::string& game) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, game.c_str(), IN_MOVED_TO) < 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~StartWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return thread_.joinable(); }
  // Clears the last moment before a press.
  void reset() { seen_ = false; }
  std::optional<std::chrono::steady_clock::time_point> seen() const {
    if (!seen_) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at_.load()));
  }

 private:
  void run() {
    alignas(struct inotify_event) char buf[4096];
    while (!stop_) {
      struct pollfd ready {
        fd_, POLLIN, 0
      };
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      const auto now = std::chrono::steady_clock::now();
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
        if (event->len > 0 && std::strcmp(event->name, game::kStartLogFileName.data()) == 0 &&
            !seen_) {
          at_ = now.time_since_epoch().count();
          seen_ = true;
        }
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }
  int fd_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  std::atomic<std::chrono::steady_clock::rep> at_{0};
};

int play_runs(const std::string& game, const std::string& base, int runs) {
  // The session lives in the user's keyring (the bench runs inside
  // scripts/test-services), handed to the flow as the launcher hands it.
  const auth::SecretStore keyring = auth::user_keyring();
  if (auto ready = prepare(game, base, keyring); !ready) {
    std::cerr << ready.error() << "\n";
    return 1;
  }
  auto client = http::Client::create(http::launcher_client_options());
  if (!client) return 1;
  config::LoadedConfig loaded;
  loaded.values.manifest_url = base + "/manifest.json";
  loaded.values.auth_mode = "own-azure";
  loaded.values.azure_client_id = "bench-client";
  loaded.base_dir = paths::app_data_dir();

  // A silent app: events and window requests go nowhere.
  auto app = std::make_shared<testkit::FakeAppHandle>();
  app->post_inline = true;
  // What the composition root gives a start: the local fake services' table
  // and the game folder the settings name.
  const workenv::WorkEnv call{loaded,
                              *client,
                              endpoints::get(),
                              async::Runtime::shared(),
                              base::system_clock(),
                              keyring,
                              [] { return settings_file::load_settings(); },
                              [] { return gamedir::resolve_game_dir(); }};
  install::PrefetchStatusCell prefetch;
  install::ServerOfflineFlag offline;
  play::PlayState shared;
  accounts::AccountStore account_store(keyring);
  install::InstallLock install_lock;
  gamedir_move::GameFolderState game_folder;
  java::RuntimeLocks java_locks;
  play::PlayEnv env{app,
                    call,
                    install_lock,
                    game_folder,
                    java_locks,
                    prefetch,
                    offline,
                    shared,
                    account_store,
                    store::open_local_store(paths::app_data_dir(), base::shared_system_clock()),
                    {}};
  env.watch.after_game = [](const webshell::AppHandlePtr&, const std::filesystem::path&) {};
  env.game_dir = workenv::LateReads::game_dir(call);

  StartWatch started(game);
  if (!started.ok()) {
    std::cerr << "cannot watch " << game << "\n";
    return 1;
  }
  for (int run = 0; run <= runs; ++run) {
    started.reset();
    const auto start = std::chrono::steady_clock::now();
    auto result = play::play(env, {});
    const auto answered = std::chrono::steady_clock::now();
    if (!result) {
      std::cerr << result.error() << "\n";
      return 1;
    }
    const auto spawned = started.seen();
    if (!spawned) {
      std::cerr << "the game's start log never appeared\n";
      return 1;
    }
    const std::chrono::duration<double> to_start = *spawned - start;
    const std::chrono::duration<double> to_answer = answered - start;
    std::printf("%.3f %.3f\n", to_start.count(), to_answer.count());
    std::fflush(stdout);
    // The watcher clears the flag once the game has ended.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (shared.game.running.load()) {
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
