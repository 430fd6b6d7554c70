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
// when it looks made up; after the name of a password ("password",
// "Passwort", "wachtwoord", "pass", "pw", "secret", "api_key",
// "secret_key", "private_key", "Basic" after "Authorization"; also spelled
// with accents) whatever it is, signs alone ("!@#$%^&*()") too unless a mask
// ("******"), a quoted one up to its closing quote (over escaped quotes); after
// "Cookie:" or "Set-Cookie:" every value, the cookies' names staying; and so
// does the password in an address's user part ("https://user:<verborgen>@host",
// "//user:<verborgen>@host").
std::string redact_log_line(std::string_view word);

// The whole text as it is uploaded: "\<user>\" and "/<user>/" replaced (for a
// user name of 2 bytes or more), every word (split at any white space, which
// stays as it was) redacted as above, every line ended by LF. A name's value
// may reach over words: every made-up word of a secret split into words,
// every word of a passphrase up to one that starts something of its own
// (an option, "name=" or "name:"), a quoted password to its closing quote,
// the cookies to the end of the line; a line that ends in the name of a
// password ("Wachtwoord:") has its value at the start of the next. After the
// name of mysql, mysqldump, mysqladmin or mariadb, the password glued to "-p"
// goes ("-pgeheim"); after sshpass's, also the word after a "-p" alone.
std::string redact_log_text(std::string_view text, std::string_view user_name);

}  // namespace logupload
