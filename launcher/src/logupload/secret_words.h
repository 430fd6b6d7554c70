#pragma once

// What in a log looks like a secret: a word made up as keys and tokens are
// (while paths, file names and class names of the same characters stay
// readable), and the names after which a value is a secret.

#include <string_view>
#include <vector>

namespace logupload::detail {

// The core of `part` (a word or a piece of one, decoded) when it is a secret
// to hide; empty when the part stays readable.
std::string_view secret_core(std::string_view part);

// The path segments of `piece` (between "/") that are secrets, such as the
// token at the end of a webhook's address.
std::vector<std::string_view> secret_segments(std::string_view piece);

// What a word names: nothing; a secret ("token", "refresh_token",
// "accessToken", "Bearer", "Basic"), whose value goes when it looks made up;
// "Authorization", the same, but for a "Basic" after it; a password
// ("password", "Passwort", "wachtwoord", "pass", "pw", "secret", "api_key",
// "secret_key", "private_key", and "Basic" after "Authorization"), whose
// value goes whatever it is; or cookies ("Cookie", "Set-Cookie"), whose
// values all go.
enum class Name { none, secret, authorization, password, cookies };

Name names_secret(std::string_view core);

// A password of signs alone ("!@#$%^&*()", a part without ASCII letters or
// digits): the part without the quotes and brackets around it and the
// punctuation after it; empty for a mask or a separator ("******", "=",
// "->", ":="), which says nothing of the password.
std::string_view signs_value(std::string_view part);

// The core of the value `part` that follows a name, when it is to be hidden.
// Cookies are read name by name (redact.cpp): nothing here.
std::string_view named_value_core(std::string_view part, Name name);

}  // namespace logupload::detail
