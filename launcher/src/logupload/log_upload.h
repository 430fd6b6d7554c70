#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"

// Sending the newest log to the community's log service, with personal data
// (the user name, IP addresses, token-like words) taken out first.
namespace logupload {

// At most this many bytes from the end of the log are sent.
inline constexpr std::size_t kMaxUploadBytes = 524'288;

// The answer when the chosen log cannot be read.
inline constexpr std::string_view kNoLogText = "geen logbestand gevonden";

// Refusal of a log service address that is neither https nor http to this
// machine.
inline constexpr std::string_view kInsecureUploadText =
    "uploaden mislukt: logUploadUrl moet https zijn (http alleen voor localhost)";

// One word of a log line (text between white space) with IP addresses other than
// 127.0.0.1 replaced by "<ip>" and token-like parts by "<verborgen>" (the
// word whole, each piece between characters that cannot stand in a token,
// such as "=", ":", "|", "<", quotes or an invisible character, and each
// long segment of an address's path); absolute paths and file names of the
// same characters stay readable. A value after the name of a secret goes
// when it looks made up, after the name of a password ("password",
// "wachtwoord", "pw", "secret", "api_key") whatever it is, and so does the
// password in an address's user part ("https://user:<verborgen>@host").
std::string redact_log_line(std::string_view word);

// The whole text as it is uploaded: "\<user>\" and "/<user>/" replaced (for a
// user name of 2 bytes or more), every word (split at any white space, which
// stays as it was) redacted, every line ended by LF.
std::string redact_log_text(std::string_view text, std::string_view user_name);

// The login name of the user running the launcher ("" when unknown).
std::string login_name();

// Command upload_log: posts the game's latest.log (else launcher.log) to
// logUploadUrl and answers the link the service returns. Every outcome is
// written to the launcher log. `launcher_version` goes in X-Launcher-Version.
base::Result<std::string> upload_log(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const std::filesystem::path& game_dir,
                                     std::string_view launcher_version);

}  // namespace logupload
