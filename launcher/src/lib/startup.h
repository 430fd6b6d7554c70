#pragma once

// The launcher's start-up: housekeeping before any window exists, the
// session a game client hands over, the configuration and the shared HTTP
// client, then the app with its windows and event loop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock/clock.h"
#include "base/result/result.h"
#include "launcher/src/lib/app_state.h"
#include "platform/process/process.h"
#include "webshell/core/config.h"
#include "webshell/core/page_clock.h"

namespace lib {

inline constexpr int kFatalExitCode = 101;

// The launcher's only argument when it takes the place of a run whose window
// could not be shown (its web processes ended as they started, restart after
// restart): it tells the player so, and where the log is, and ends with 1.
inline constexpr std::string_view kWindowFailedSwitch = "--window-failed";
inline constexpr std::string_view kWindowFailedHeading =
    "Het venster van de launcher kon niet worden getoond";

enum class RenameResult { renamed, nothing_to_do };

// Renames base/legacy to base/new when base/legacy is a real folder (not a
// link) and nothing at all is at base/new. Error: "<old> hernoemen naar
// <new> lukt (nog) niet: <reason>".
base::Result<RenameResult> rename_legacy_dir(const std::filesystem::path& base,
                                             std::string_view legacy, std::string_view new_name);

// Whether another process of ours runs a program of the same file name as
// `own_exe` (names compared lower-cased).
bool other_launcher_running(const std::vector<platform::ProcessInfo>& processes, pid_t self,
                            const std::filesystem::path& own_exe);
bool other_launcher_running();

// The legacy data and game folder renames under `base`, with the folder
// settings moved along. `count_game` tells whether a game still runs from a
// folder (the game folder is then left where it is).
void rename_legacy_folders(
    const std::filesystem::path& base,
    const std::function<std::uint64_t(const std::filesystem::path&)>& count_game);

// Removes what earlier runs left in `temp_dir`: entries of ours named
// "TavenMoor Launcher-...-updater-..." (an earlier self-update) and our tray
// icon folders "tm-tray-XXXXXX" (a run that ended without its clean-up; the
// running launcher is this one, as the single-instance guard has settled).
// Symbolic links are left alone.
void remove_temp_leftovers(const std::filesystem::path& temp_dir);

// `options` with the launcher's hooks: each failure in full to the launcher
// log, each named service's outcome to `states` (service_watch).
http::ClientOptions with_launcher_hooks(http::ClientOptions options,
                                        std::shared_ptr<ServiceStates> states);

// The steps up to the shared HTTP client: either the exit code the process
// ends with, or what the setup hook gets. `http_clock` (test executable only)
// is the clock of the client's time rules, see RunOptions.
std::variant<int, StartupData> prepare_start(
    const std::vector<std::string>& args, std::istream& in, const auth::SecretStore& secrets,
    std::shared_ptr<const base::Clock> http_clock = nullptr);

struct RunOptions {
  std::vector<std::string> args;  // program path first
  const webshell::AssetTable* assets = nullptr;
  std::chrono::milliseconds splash_fallback = std::chrono::seconds(45);
  std::chrono::milliseconds client_reply_limit = signin::ms::kClientReplyLimit;
  // Set by the test executable only: how long a window's page must stay
  // after its ready call to count as loaded fine (three losses in a row
  // give up on it).
  std::optional<std::chrono::seconds> page_loss_span;
  // Set by the test executable only: the clock the windows' page lives run
  // on (their time limits and that span), moved by the test.
  std::shared_ptr<webshell::PageClock> page_clock;
  // Set by the test executable only: the clock the shared HTTP client's read
  // time-out and minimum rates measure on, moved by the test with the page
  // clock. A window test that holds an answer still (to keep a start under
  // way, or to read the page at a set point) then decides when their time
  // runs out, not a busy machine that brings the page up slowly. The limit
  // for a whole exchange, which curl measures on the system's clock, is
  // left out then.
  std::shared_ptr<const base::Clock> http_clock;
};

// The whole start; ends the process with its exit code.
[[noreturn]] void run(RunOptions options);

}  // namespace lib
