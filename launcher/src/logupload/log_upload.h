#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "launcher/src/paths/game_dir.h"

// Sending the newest log to the community's log service, with personal data
// (the user name, IP addresses, token-like words) taken out first (redact.h).
namespace logupload {

// At most this many bytes from the end of the log are sent.
inline constexpr std::size_t kMaxUploadBytes = 524'288;

// The answer when the chosen log cannot be read.
inline constexpr std::string_view kNoLogText = "geen logbestand gevonden";

// Refusal of a log service address that is neither https nor http to this
// machine.
inline constexpr std::string_view kInsecureUploadText =
    "uploaden mislukt: logUploadUrl moet https zijn (http alleen voor localhost)";

// The login name of the user running the launcher ("" when unknown).
std::string login_name();

// Command upload_log: posts the game's latest.log (else launcher.log) to
// logUploadUrl and answers the link the service returns. Every outcome is
// written to the launcher log. `game` is the game folder as its check opened
// it, the one way to its log (none: there is none, or none that may be
// used, and the launcher's own log goes). `launcher_version` goes in
// X-Launcher-Version.
base::Result<std::string> upload_log(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const std::optional<paths::GameDir>& game,
                                     std::string_view launcher_version);

}  // namespace logupload
