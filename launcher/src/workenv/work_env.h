#pragma once

// What the running launcher hands every piece of its work, whoever starts it
// (a page command, or the program itself at start-up), and the one answer
// for work that comes before the launcher has it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/async/runtime.h"
#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/result/error.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/settings_file/settings.h"

namespace workenv {

inline constexpr std::string_view kNoStateText = "De launcher is nog niet klaar met starten.";

// The failure of work that needs the launcher's shared state before start-up
// has registered it: busy, with kNoStateText.
inline base::Error not_ready() {
  return base::Error(base::ErrorKind::busy, std::string(kNoStateText));
}

// The work environment of one call: a page command's (its context hands them
// over) or a start the program makes itself. The references are to the
// launcher's shared state, which lives as long as the program.
struct WorkEnv {
  WorkEnv(const config::LoadedConfig& config, http::Client http_client,
          endpoints::Endpoints endpoints, async::Runtime& runtime, const base::Clock& clock,
          auth::SecretStore secrets, std::function<settings_file::Settings()> settings_reader,
          std::function<std::filesystem::path()> game_dir_resolver)
      : config(config),
        http_client(std::move(http_client)),
        endpoints(std::move(endpoints)),
        runtime(runtime),
        clock(clock),
        secrets(std::move(secrets)),
        settings_reader_(std::move(settings_reader)),
        game_dir_resolver_(std::move(game_dir_resolver)) {}

  // The launcher's configuration, as loaded at start-up.
  const config::LoadedConfig& config;
  // The one web client of the process (shared connections and limits).
  http::Client http_client;
  // The outside services' addresses.
  endpoints::Endpoints endpoints;
  // The runtime the work runs its tasks on.
  async::Runtime& runtime;
  // The one time source; a test's manual clock in tests.
  const base::Clock& clock;
  // The credential store the launcher's secrets live in; a test's own store
  // in tests.
  auth::SecretStore secrets;

 private:
  // Read the settings, and the game folder they name, again at each call:
  // for work that runs after its call or off its thread, which needs them as
  // they are by then. Reached through LateReads (late_reads.h), which only
  // the bodies scripts/check-layers names include.
  friend struct LateReads;
  std::function<settings_file::Settings()> settings_reader_;
  std::function<std::filesystem::path()> game_dir_resolver_;
};

}  // namespace workenv
