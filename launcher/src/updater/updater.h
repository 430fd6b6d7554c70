#pragma once

// The launcher's self-update: the update feed, the offered update kept in
// memory, the signed download with progress events, and the start of the
// installer package.
//
// Feed (JSON, fetched with GET from the configured address):
//   {"version": "0.3.40", "notes": "...", "pub_date": "2026-12-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "version" is a semantic version (leading "v"s allowed), "notes" and
// "pub_date" are optional texts; the platform entry names the installer
// package and its minisign signature (the signature file's text or its
// Base64). A 204 reply means nothing is offered.
//
// The signature's trusted comment names the release it was made for,
// "version:<version> target:<target>" (minisign -S -t "version:0.3.40
// target:linux-x86_64"): the package is only taken when that is the offered
// version, this system's target, and newer than the running launcher.
//
// Every address on the way (the feed's, the package's, and each redirect)
// is https, or plain http to this machine only. The feed is read into memory
// up to a limit; the package streams into a private work folder of our own
// ("TavenMoor Launcher-<version>-updater-XXXXXX" in the temporary folder; the
// next start removes leftovers), up to a limit, checked against the
// update-signing key, and only then made executable and started, detached,
// in its passive mode.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/http/http_client.h"
#include "base/http/web_address.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/events/events.h"
#include "launcher/src/identity/identity.h"
#include "webshell/app_handle.h"

namespace updater {

inline constexpr std::string_view kAppVersion = identity::kVersion;
// The name the work folders start with (the application's product name).
using identity::kProductName;

// Refusal when the build carries no update-signing key.
inline constexpr std::string_view kNoKeyError =
    "updates zijn uitgeschakeld: deze versie heeft geen sleutel om updates te controleren";

// An update offered by the feed.
struct UpdateRecord {
  std::string version;          // offered, without leading "v"
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;  // as the feed gives it
  http::WebAddress download_address;
  std::string signature;  // minisign signature (text or Base64), as the feed gives it
};

// The one slot for the offered update (managed state of the application).
class Pending {
 public:
  void put(UpdateRecord record);
  void clear();
  // Takes the record out, leaving the slot empty.
  std::optional<UpdateRecord> take();
  std::optional<UpdateRecord> peek() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateRecord> record_;
};

// The updater's configuration.
struct UpdaterConfig {
  // The update-signing public key (see parse_minisign_key for its forms).
  std::string public_key;
  std::string current_version = std::string(kAppVersion);
  // The feed's platform entry for this system, e.g. "linux-x86_64".
  std::string target;
  // Limit of the feed request; the package download has none.
  std::chrono::milliseconds check_timeout{20'000};
  // Longest wait for further bytes of the feed or the package.
  std::chrono::milliseconds read_timeout{30'000};
  // The least the feed and the package must move (see http::ClientOptions).
  http::MinimumRate min_rate = http::kLauncherMinRate;
  http::MinimumRate shared_rate = http::kLauncherSharedRate;
  // The feed is a short JSON text; the package (about 15 MiB) has room to
  // grow many times over. Anything larger is refused as it arrives.
  std::uint64_t max_feed_bytes = std::uint64_t{1} << 20;
  std::uint64_t max_package_bytes = std::uint64_t{256} << 20;
  // The installer package's switches for a passive install (progress only,
  // no questions; the package starts the launcher again when done).
  std::vector<std::string> installer_args{"/P", "/R"};
};

// The build's configuration: the key from the deployment values and this
// system's platform entry.
UpdaterConfig default_updater_config();

// The stage of the package download's reports: after every piece, the bytes
// received so far and the announced total (0 without a usable
// Content-Length).
inline constexpr std::string_view kDownloadStage = "download";

class Updater {
 public:
  // Fails with a Dutch text when the key is missing or unreadable, or with
  // the HTTP library's text.
  static base::Result<Updater> build(const UpdaterConfig& config, std::string endpoint);

  // Asks the feed once. Nothing when the feed offers nothing (204); the
  // record otherwise (whether it is newer is the caller's decision).
  base::Result<std::optional<UpdateRecord>> check() const;

  // A long job: downloads the package (reporting kDownloadStage, stopping
  // with "gestopt" when asked), calls `on_finished` once the whole body has
  // arrived, checks the signature, and starts the package. Returns once the
  // installer runs; an error text when any step failed (the work folder is
  // then removed and nothing was run).
  base::Result<void> download_and_install(const UpdateRecord& record, const async::JobContext& job,
                                          const std::function<void()>& on_finished) const;

 private:
  struct Parts;
  explicit Updater(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}
  std::shared_ptr<const Parts> parts_;
};

// Payload of "update-progress".
using UpdateProgress = events::UpdateProgress;
// Sends "update-progress" to every window; a failure to send is ignored.
void emit_update_progress(const webshell::AppHandlePtr& app, const UpdateProgress& progress);

// ---- Commands ---------------------------------------------------------------

// The update offered to the player.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  static const base::json::Table<UpdateOffer>& table();
};

// The answer of update_check: the offer, or null when there is none.
struct UpdateCheck {
  std::optional<UpdateOffer> offer;
  static const base::json::Codec<UpdateCheck>& codec();
};

// The running version and the update address as loaded.
struct AppVersionInfo {
  std::string version;
  std::string update_url;
  static const base::json::Table<AppVersionInfo>& table();
};

// `update_check`: the offer, or none.
// `update_url` is updateUrl of the launcher configuration as loaded.
base::Result<UpdateCheck> update_check(std::string_view update_url, Pending& pending);
base::Result<UpdateCheck> update_check_with(std::string_view update_url, Pending& pending,
                                            const UpdaterConfig& config);

// `update_install`: downloads and starts the offered update, then ends the
// launcher (exit code 0, never answered); an error text otherwise.
base::Result<events::Nothing> update_install(const webshell::AppHandlePtr& app, Pending& pending);
// As above with the configuration and the way the process ends given (that
// call normally does not return; if it does, the answer is null).
base::Result<events::Nothing> update_install_with(const webshell::AppHandlePtr& app,
                                                  Pending& pending, const UpdaterConfig& config,
                                                  const std::function<void()>& end_process);

// `app_version`: this version and `update_url` as loaded.
AppVersionInfo app_version(std::string_view update_url);

}  // namespace updater
