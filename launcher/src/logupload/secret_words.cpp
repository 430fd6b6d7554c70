#include "launcher/src/logupload/secret_words.h"

#include <string>

#include "launcher/src/logupload/log_words.h"

namespace logupload::detail {

namespace {

// An absolute path of names: "/" right before the core, names of at most 32
// characters between the slashes, and no "+" or "=" that Base64 would bring.
// A Base64 secret that starts with "/" by chance has, at its length, a
// stretch without a slash longer than any such name.
bool is_absolute_path(std::string_view part, std::string_view core) {
  if (core.data() == part.data() || core.data()[-1] != '/') return false;
  if (core.find('/') == std::string_view::npos) return false;
  if (core.find('+') != std::string_view::npos || part.find('=') != std::string_view::npos) {
    return false;
  }
  while (true) {
    const std::size_t slash = core.find('/');
    const std::string_view name = core.substr(0, slash);
    if (name.empty() || name.size() > 32) return false;
    if (slash == std::string_view::npos) return true;
    core.remove_prefix(slash + 1);
  }
}

// A file name: an extension of 1 to 10 lower-case letters and digits, at
// least one a letter ("jar", "json", "properties", "mp4"). The last part of
// a signed token is far longer.
bool is_file_name(std::string_view core) {
  const std::size_t dot = core.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = core.substr(dot + 1);
  if (extension.empty() || extension.size() > 10) return false;
  bool letter = false;
  for (char c : extension) {
    if (is_lower(c)) {
      letter = true;
    } else if (!is_digit(c)) {
      return false;
    }
  }
  return letter;
}

// A Java class name as stack traces and mod loaders print it: two or more
// package names in lower case, then a class name (inner classes after "$"),
// every name short. Keys and JWTs have capitals or long runs where the
// packages would be.
bool is_class_name(std::string_view core) {
  std::size_t names = 0;
  while (true) {
    const std::size_t dot = core.find('.');
    const std::string_view name = core.substr(0, dot);
    if (name.empty() || name.size() > 40 || is_digit(name[0])) return false;
    ++names;
    if (dot == std::string_view::npos) return names >= 3 && all_of_set(name, "_$");
    for (char c : name) {
      if (!is_lower(c) && !is_digit(c) && c != '_') return false;
    }
    core.remove_prefix(dot + 1);
  }
}

// A key of 20 to 39 characters: letters and digits mixed (at least three of
// each) and nothing else. Names, paths, versions ("1.20.4"), ids with dashes
// and identifiers ("fabric-api-v1") stay readable.
bool is_short_key(std::string_view core) {
  return core.size() >= 20 && all_of_set(core, {}) && count_if_in(core, is_digit) >= 3 &&
         count_if_in(core, is_letter) >= 3;
}

// After a name such as "token", "--accessToken" or "Bearer", a value of six
// characters or more is hidden whatever its length when it looks made up:
// letters and digits mixed, or a capital inside a word. Words such as
// "undefined", "Basic" or "own-azure" stay.
std::string_view named_secret_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  if (core.size() < 6 || !is_token_text(core)) return {};
  const bool digits_and_letters =
      count_if_in(core, is_digit) > 0 && count_if_in(core, is_letter) > 0;
  const bool inner_capital =
      count_if_in(core.substr(1), is_upper) > 0 && count_if_in(core, is_lower) > 0;
  return digits_and_letters || inner_capital ? core : std::string_view();
}

// The value of a password: all of its letters and digits, unless it says
// there is none; one of signs alone as signs_value reads it.
std::string_view password_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  if (core.empty()) return signs_value(part);
  static constexpr std::string_view kNoValue[] = {"null", "undefined", "none", "nil", "empty"};
  std::string lower(core);
  for (char& c : lower) c = is_upper(c) ? static_cast<char>(c + 32) : c;
  for (std::string_view n : kNoValue) {
    if (lower == n) return {};
  }
  return core;
}

}  // namespace

std::string_view signs_value(std::string_view part) {
  constexpr std::string_view kOpeners = "\"'`([{<";
  constexpr std::string_view kClosers = "\"'`)]}>";
  while (!part.empty() && kOpeners.find(part.front()) != std::string_view::npos)
    part.remove_prefix(1);
  while (!part.empty()) {
    const std::size_t closer = kClosers.find(part.back());
    const std::string_view before = part.substr(0, part.size() - 1);
    const bool unmatched =
        closer != std::string_view::npos && before.find(kOpeners[closer]) == std::string_view::npos;
    if (!unmatched && std::string_view(".,;").find(part.back()) == std::string_view::npos) break;
    part = before;
  }
  if (part.find_first_not_of("*#.-_=:<>|~") == std::string_view::npos) return {};
  return part;
}

std::string_view secret_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  if (core.size() >= 40 && is_token_text(core) && !is_absolute_path(part, core) &&
      !is_file_name(core) && !is_class_name(core)) {
    return core;
  }
  return is_short_key(core) ? core : std::string_view();
}

std::vector<std::string_view> secret_segments(std::string_view piece) {
  std::vector<std::string_view> out;
  if (piece.find('/') == std::string_view::npos) return out;
  while (true) {
    const std::size_t slash = piece.find('/');
    const std::string_view core = alnum_core(piece.substr(0, slash));
    if (core.size() >= 40 && all_of_set(core, kUrlSafeExtra) && !is_file_name(core) &&
        !is_class_name(core))
      out.push_back(core);
    if (slash == std::string_view::npos) return out;
    piece.remove_prefix(slash + 1);
  }
}

Name names_secret(std::string_view core) {
  std::string name;
  for (char c : core) {
    if (is_ascii_alnum(c))
      name.push_back(is_lower(c) || is_digit(c) ? c : static_cast<char>(c + 32));
  }
  static constexpr std::string_view kPasswords[] = {"password",   "passwort",   "passwd",
                                                    "passphrase", "wachtwoord", "secret",
                                                    "secretkey",  "privatekey", "apikey"};
  static constexpr std::string_view kWholePasswords[] = {"pwd", "pw", "pass"};
  static constexpr std::string_view kEndings[] = {"token",     "accesskey",  "sessionid",
                                                  "signature", "credential", "credentials"};
  static constexpr std::string_view kWhole[] = {"bearer", "basic", "session", "sig", "jwt"};
  for (std::string_view e : kPasswords) {
    if (name.ends_with(e)) return Name::password;
  }
  for (std::string_view w : kWholePasswords) {
    if (name == w) return Name::password;
  }
  for (std::string_view e : kEndings) {
    if (name.ends_with(e)) return Name::secret;
  }
  if (name == "authorization") return Name::authorization;
  if (name == "cookie" || name == "setcookie") return Name::cookies;
  for (std::string_view w : kWhole) {
    if (name == w) return Name::secret;
  }
  return Name::none;
}

std::string_view named_value_core(std::string_view part, Name name) {
  if (name == Name::password) return password_core(part);
  if (name == Name::secret || name == Name::authorization) return named_secret_core(part);
  return {};
}

}  // namespace logupload::detail
