#pragma once

#include <string>
#include <string_view>

// Taking personal data out of a log before it is uploaded: the user name,
// IP addresses and token-like words.
namespace logupload {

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

}  // namespace logupload
