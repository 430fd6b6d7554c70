#include "launcher/src/logupload/log_upload.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/http/web_address.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"

namespace logupload {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The text without leading and trailing characters that are not ASCII
// letters or digits.
std::string_view alnum_core(std::string_view s) {
  while (!s.empty() && !is_ascii_alnum(s.front())) s.remove_prefix(1);
  while (!s.empty() && !is_ascii_alnum(s.back())) s.remove_suffix(1);
  return s;
}

bool all_of_set(std::string_view s, std::string_view extra) {
  for (char c : s) {
    if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The characters of tokens: the URL-safe set of keys, JWTs and Microsoft's
// tokens (which hold "!", "*" and "$" too), and standard Base64.
constexpr std::string_view kUrlSafeExtra = "-._~!*$";
constexpr std::string_view kBase64Extra = "+/";

bool is_token_text(std::string_view s) {
  return all_of_set(s, kUrlSafeExtra) || all_of_set(s, kBase64Extra);
}

// A word as the token rules read it: an escape a log may carry a token in
// (%XX of an address, \uXXXX, \/, \" and \\ of JSON text, as the game writes
// "=" as \u003d; \n, \r, \t and \xXX, as the launcher log writes control
// characters) stands for the character it encodes. at[i] is where the
// i-th character starts in the word; at.back() is the word's end.
struct Decoded {
  std::string chars;
  std::vector<std::size_t> at;

  // The part of the word that `piece`, a view into `chars`, came from.
  std::string_view source(std::string_view word, std::string_view piece) const {
    const auto from = static_cast<std::size_t>(piece.data() - chars.data());
    return word.substr(at[from], at[from + piece.size()] - at[from]);
  }
};

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at the start of `s`, or -1.
long hex_value(std::string_view s, std::size_t count) {
  if (s.size() < count) return -1;
  long v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// What an invisible character (zero-width space, joiners, word joiner, byte
// order mark, soft hyphen) decodes to.
constexpr char kInvisible = '\x01';

// The length in bytes of the invisible character `s` starts with, else 0.
std::size_t invisible_at(std::string_view s) {
  static constexpr std::string_view kInvisibles[] = {"\u200B", "\u200C", "\u200D",
                                                     "\u2060", "\uFEFF", "\u00AD"};
  for (std::string_view w : kInvisibles) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

Decoded decode(std::string_view word) {
  Decoded d;
  d.chars.reserve(word.size());
  d.at.reserve(word.size() + 1);
  std::size_t i = 0;
  while (i < word.size()) {
    d.at.push_back(i);
    const std::string_view rest = word.substr(i);
    long code = -1;
    std::size_t length = 0;
    if (rest[0] == '%') {
      code = hex_value(rest.substr(1), 2);
      length = 3;
    } else if (rest.starts_with("\\u")) {
      code = hex_value(rest.substr(2), 4);
      length = 6;
    } else if (rest.starts_with("\\x")) {
      code = hex_value(rest.substr(2), 2);
      length = 4;
    } else if (rest.size() >= 2 && rest[0] == '\\' &&
               std::string_view("/\"\\").find(rest[1]) != std::string_view::npos) {
      code = static_cast<unsigned char>(rest[1]);
      length = 2;
    } else if (rest.size() >= 2 && rest[0] == '\\' &&
               std::string_view("nrt").find(rest[1]) != std::string_view::npos) {
      // A line break or tab the launcher log (or JSON text) wrote as an escape.
      code = '\n';
      length = 2;
    }
    if (code < 0) {
      // A character that shows nothing: it parts what it stands in, and a
      // name it splits is still read as one.
      if (const std::size_t invisible = invisible_at(rest); invisible > 0) {
        d.chars.push_back(kInvisible);
        i += invisible;
        continue;
      }
      d.chars.push_back(rest[0]);
      i += 1;
      continue;
    }
    // Anything beyond ASCII is no token character: a space stands in.
    d.chars.push_back(code < 0x80 ? static_cast<char>(code) : ' ');
    i += length;
  }
  d.at.push_back(word.size());
  return d;
}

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

std::size_t count_if_in(std::string_view s, bool (*pred)(char)) {
  std::size_t n = 0;
  for (char c : s) n += pred(c) ? 1 : 0;
  return n;
}
bool is_letter(char c) { return is_ascii_alnum(c) && !is_digit(c); }

// A key of 20 to 39 characters: letters and digits mixed (at least three of
// each) and nothing else. Names, paths, versions ("1.20.4"), ids with dashes
// and identifiers ("fabric-api-v1") stay readable.
bool is_short_key(std::string_view core) {
  return core.size() >= 20 && all_of_set(core, {}) && count_if_in(core, is_digit) >= 3 &&
         count_if_in(core, is_letter) >= 3;
}

// The core of `part` (a word or a piece of one, decoded) when it is a secret
// to hide; empty when the part stays readable.
std::string_view secret_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  if (core.size() >= 40 && is_token_text(core) && !is_absolute_path(part, core) &&
      !is_file_name(core) && !is_class_name(core)) {
    return core;
  }
  return is_short_key(core) ? core : std::string_view();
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

// What a word names: nothing, a secret ("token", "refresh_token",
// "accessToken", "Authorization", "Bearer", "Basic"), whose value goes when
// it looks made up, or a password ("password", "wachtwoord", "pw", "secret",
// "api_key"), whose value goes whatever it is.
enum class Name { none, secret, password };

Name names_secret(std::string_view core) {
  std::string name;
  for (char c : core) {
    if (is_ascii_alnum(c))
      name.push_back(is_lower(c) || is_digit(c) ? c : static_cast<char>(c + 32));
  }
  static constexpr std::string_view kPasswords[] = {"password",   "passwd", "passphrase",
                                                    "wachtwoord", "secret", "apikey"};
  static constexpr std::string_view kWholePasswords[] = {"pwd", "pw"};
  static constexpr std::string_view kEndings[] = {"token",      "secretkey",  "accesskey",
                                                  "privatekey", "sessionid",  "signature",
                                                  "credential", "credentials"};
  static constexpr std::string_view kWhole[] = {
      "bearer", "basic", "authorization", "session", "cookie", "sig", "jwt"};
  for (std::string_view e : kPasswords) {
    if (name.ends_with(e)) return Name::password;
  }
  for (std::string_view w : kWholePasswords) {
    if (name == w) return Name::password;
  }
  for (std::string_view e : kEndings) {
    if (name.ends_with(e)) return Name::secret;
  }
  for (std::string_view w : kWhole) {
    if (name == w) return Name::secret;
  }
  return Name::none;
}

// The value of a password: all of its letters and digits, unless it says
// there is none.
std::string_view password_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  static constexpr std::string_view kNoValue[] = {"null", "undefined", "none", "nil", "empty"};
  std::string lower(core);
  for (char& c : lower) c = is_upper(c) ? static_cast<char>(c + 32) : c;
  for (std::string_view n : kNoValue) {
    if (lower == n) return {};
  }
  return core;
}

// The value after a name, when it is to be hidden.
std::string_view named_value_core(std::string_view part, Name name) {
  if (name == Name::password) return password_core(part);
  if (name == Name::secret) return named_secret_core(part);
  return {};
}

// Whether `c` may stand in a token (the URL-safe and Base64 characters).
bool is_token_char(char c) {
  return is_ascii_alnum(c) || kUrlSafeExtra.find(c) != std::string_view::npos ||
         kBase64Extra.find(c) != std::string_view::npos;
}

// Calls `visit(piece, glued)` with each piece of the decoded word between
// characters that cannot stand in a token ("=", ":", "|", "<", ">", quotes,
// anything beyond ASCII, ...). `glued` is the piece with the ones before it
// that only an invisible character parts from it, for reading names.
template <class Visit>
void for_each_piece(std::string_view chars, Visit visit) {
  std::string glued;
  bool after_invisible = false;
  while (true) {
    std::size_t sep = 0;
    while (sep < chars.size() && is_token_char(chars[sep])) ++sep;
    const std::string_view piece = chars.substr(0, sep);
    if (!after_invisible) glued.clear();
    glued += piece;
    visit(piece, std::string_view(glued));
    if (sep == chars.size()) return;
    after_invisible = chars[sep] == kInvisible;
    chars.remove_prefix(sep + 1);
  }
}

// What a piece of a word names, read alone or glued to the ones before it.
Name piece_names(std::string_view piece, std::string_view glued) {
  const Name alone = names_secret(alnum_core(piece));
  return alone != Name::none ? alone : names_secret(alnum_core(glued));
}

// The path segments of `piece` (between "/") that are secrets, such as the
// token at the end of a webhook's address.
template <class Hide>
void for_each_secret_segment(std::string_view piece, Hide hide) {
  if (piece.find('/') == std::string_view::npos) return;
  while (true) {
    const std::size_t slash = piece.find('/');
    const std::string_view segment = piece.substr(0, slash);
    const std::string_view core = alnum_core(segment);
    if (core.size() >= 40 && all_of_set(core, kUrlSafeExtra) && !is_file_name(core) &&
        !is_class_name(core))
      hide(core);
    if (slash == std::string_view::npos) return;
    piece.remove_prefix(slash + 1);
  }
}

bool is_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (!is_digit(c)) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The word with the password in the user part of each address in it
// ("scheme://user:password@host") hidden; the user name stays.
std::string hide_address_passwords(std::string_view word) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t scheme_end; (scheme_end = word.find("://", from)) != std::string_view::npos;) {
    const std::size_t start = scheme_end + 3;
    const std::size_t end = std::min(word.find_first_of("/?#", start), word.size());
    const std::string_view authority = word.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos && colon + 1 < at) {
      out.append(word.substr(from, start + colon + 1 - from)).append("<verborgen>");
      from = start + at;
    } else {
      out.append(word.substr(from, end - from));
      from = end;
    }
  }
  return out.append(word.substr(from));
}

// One word, but for the passwords of addresses; `after_name` as for redact_word.
std::string redact_plain_word(std::string_view word, Name after_name) {
  const std::string_view core = alnum_core(word);
  const std::string_view host = core.substr(0, core.find(':'));
  if (is_ipv4(host)) {
    if (host == "127.0.0.1") return std::string(word);
    return base::replace_all(word, host, "<ip>");
  }
  const Decoded decoded = decode(word);
  const std::string_view chars = decoded.chars;
  std::string_view secret = secret_core(chars);
  if (secret.empty()) secret = named_value_core(chars, after_name);
  if (!secret.empty()) return base::replace_all(word, decoded.source(word, secret), "<verborgen>");
  // name=token, name:token, user|uuid|token, <token>value</token>, a query's
  // a=token&b=1, lists and quoted values in one word: each piece between
  // characters that cannot stand in a token is tested on its own, so the
  // names stay readable and the secret goes; a value right after a name of a
  // secret goes whatever its length.
  std::string out(word);
  Name named = after_name;
  auto hide = [&](std::string_view hidden) {
    out = base::replace_all(out, decoded.source(word, hidden), "<verborgen>");
  };
  for_each_piece(chars, [&](std::string_view piece, std::string_view glued) {
    std::string_view hidden = secret_core(piece);
    if (hidden.empty()) hidden = named_value_core(piece, named);
    if (!hidden.empty()) {
      hide(hidden);
    } else {
      for_each_secret_segment(piece, hide);
    }
    // A value without letters or digits ("******") ends a name too.
    if (!piece.empty()) named = piece_names(piece, glued);
  });
  return out;
}

// One word; `after_name`: what the word before it named ("Bearer",
// "--accessToken", "token:", "password").
std::string redact_word(std::string_view word, Name after_name) {
  // Last, so that the hidden password is not read as a value of its own.
  return hide_address_passwords(redact_plain_word(word, after_name));
}

// What a word ends in the name of, so that the next word is its value
// ("Bearer", "--accessToken", "\"refreshToken\":").
Name ends_in_secret_name(std::string_view word) {
  Name named = Name::none;
  for_each_piece(decode(word).chars, [&](std::string_view piece, std::string_view glued) {
    if (!piece.empty()) named = piece_names(piece, glued);
  });
  return named;
}

// The length in bytes of the white-space character `s` starts with (ASCII
// or Unicode White_Space, UTF-8), 0 when it starts with anything else.
std::size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  if (std::string_view(" \t\v\f\r").find(s.front()) != std::string_view::npos) return 1;
  if (static_cast<unsigned char>(s.front()) < 0xC2) return 0;
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                               "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view w : kWide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::string redact_log_line(std::string_view word) { return redact_word(word, Name::none); }

std::string redact_log_text(std::string_view text, std::string_view user_name) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  const bool replace_user = user_name.size() >= 2;
  const std::string back = "\\" + std::string(user_name) + "\\";
  const std::string slash = "/" + std::string(user_name) + "/";
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line(raw);
    if (replace_user) {
      line = base::replace_all(line, back, "\\<gebruiker>\\");
      line = base::replace_all(line, slash, "/<gebruiker>/");
    }
    // Words end at any white space (a tab or a no-break space as much as a
    // space); the white space itself goes out as it came. A word that names
    // a secret makes the next word its value; a word of separators alone
    // ("=", ":", "->") passes that on, and so does a value that went whole:
    // a secret split into words loses every made-up word of it.
    Name after_name = Name::none;
    auto emit = [&](std::string_view word) {
      const std::string redacted = redact_word(word, after_name);
      out += redacted;
      if (alnum_core(word).empty()) return;
      const Name named = ends_in_secret_name(word);
      const bool value_went =
          after_name == Name::secret && redacted != word && alnum_core(redacted) == "verborgen";
      after_name = named != Name::none ? named : value_went ? Name::secret : Name::none;
    };
    std::string_view rest = line;
    std::size_t word = 0;
    while (word < rest.size()) {
      const std::size_t white = white_space_at(rest.substr(word));
      if (white == 0) {
        ++word;
        continue;
      }
      emit(rest.substr(0, word));
      out += rest.substr(word, white);
      rest.remove_prefix(word + white);
      word = 0;
    }
    emit(rest);
    out += '\n';
  }
  return out;
}

std::string login_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_name) {
    return {};
  }
  std::string name(found->pw_name);
  return base::is_valid_utf8(name) ? name : std::string();
}

namespace {

// The last kMaxUploadBytes of `name` in the open folder `dir` when it is a
// regular file of its own (no link, no second hard link, no FIFO or device,
// which is never opened); the errno otherwise (ELOOP for a link, EINVAL for
// another kind).
base::Result<std::string, int> read_log_tail_at(int dir, const std::string& name) {
  const auto status = base::entry_status(dir, name);
  if (!status) return std::unexpected(ENOENT);
  if (S_ISLNK(status->st_mode)) return std::unexpected(ELOOP);
  if (!S_ISREG(status->st_mode) || status->st_nlink != 1) return std::unexpected(EINVAL);
  const base::UniqueFd fd(
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(errno);
  // The name may have been replaced since it was looked at.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return std::unexpected(EINVAL);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxUploadBytes &&
      ::lseek(fd.get(), static_cast<off_t>(size - kMaxUploadBytes), SEEK_SET) < 0) {
    return std::unexpected(errno);
  }
  // A log that grows while it is read gives at most twice the tail; its
  // last part is kept below.
  std::string bytes;
  if (int err = base::read_to_end(fd.get(), bytes, 2 * kMaxUploadBytes); err != 0 && err != EFBIG)
    return std::unexpected(err);
  return bytes;
}

// The log to send: the game's latest.log when it is a plain file, else the
// launcher's own log. A latest.log that is a link, a folder or anything but
// a file counts as missing; one that is a file but cannot be read is an
// error of its own, as is an unreadable launcher log.
base::Result<std::pair<std::string, std::string>> choose_log(const fs::path& game_dir) {
  const base::UniqueFd game_folder = base::open_folder_following_links(game_dir);
  if (game_folder.valid()) {
    const base::UniqueFd logs = base::open_folder_at(game_folder.get(), "logs");
    auto latest =
        logs.valid() ? read_log_tail_at(logs.get(), "latest.log") : std::unexpected(ENOENT);
    if (latest) return std::pair{std::string("latest.log"), std::move(*latest)};
    if (latest.error() != ENOENT && latest.error() != ELOOP && latest.error() != EINVAL)
      return base::fail(base::os_error(latest.error()).with_text(std::string(kNoLogText)));
  }
  const base::UniqueFd own_logs = base::open_folder_following_links(paths::logs_dir());
  auto own =
      own_logs.valid() ? read_log_tail_at(own_logs.get(), "launcher.log") : std::unexpected(ENOENT);
  if (!own) return base::fail(base::os_error(own.error()).with_text(std::string(kNoLogText)));
  return std::pair{std::string("launcher.log"), std::move(*own)};
}

base::Result<std::string> upload(const config::LauncherConfig& config, const fs::path& game_dir,
                                 const http::Client& shared, std::string_view launcher_version) {
  if (base::trim(config.log_upload_url).empty()) {
    return base::fail(base::ErrorKind::not_configured,
                      "logs uploaden staat uit (logUploadUrl is leeg)");
  }
  // The log would go out in the clear otherwise. (An address that does not
  // parse fails in the client with its own text.)
  if (auto address = http::parse_web_address(config.log_upload_url);
      address && !http::is_secure_address(*address)) {
    return base::fail(base::ErrorKind::not_configured, std::string(kInsecureUploadText));
  }
  // The same rule on every redirect: a 307 or 308 posts the log again.
  auto client = http::https_only_client(shared);
  if (!client) return base::fail(client.error().with_lead("uploaden mislukt: "));
  TM_ASSIGN_OR_RETURN(auto chosen, choose_log(game_dir));
  const std::string& name = chosen.first;
  const std::string& bytes = chosen.second;
  std::string_view tail = bytes;
  if (tail.size() > kMaxUploadBytes) tail = tail.substr(tail.size() - kMaxUploadBytes);
  const std::string body = redact_log_text(base::utf8_lossy(tail), login_name());

  http::Request request = http::Request::post(config.log_upload_url);
  request.bytes(body, "text/plain; charset=utf-8")
      .header("X-Log-Name", name)
      .header("X-Launcher-Version", std::string(launcher_version))
      .timeout_after(std::chrono::seconds(20))
      .for_service(base::Service::website, base::Area::logs);
  auto response = client->send(request);
  if (!response) return base::fail(base::Error(response.error()).with_lead("uploaden mislukt: "));
  // Whatever the reply says is the log service's.
  const auto told = [](base::ErrorKind kind, std::string text) {
    return base::fail(
        base::Error(kind, std::move(text)).from(base::Service::website, base::Area::logs));
  };
  if (!response->success()) {
    const auto status = http::error_for_status(*response);
    return told(status ? status->kind() : base::ErrorKind::server,
                "uploaden mislukt: " + response->status_text());
  }
  auto value = base::json::parse(response->body, {.duplicates = base::json::Duplicates::last_wins});
  if (!value) return told(base::ErrorKind::server, std::string(http::kDecodeErrorText));
  if (!value->is_object() || !value->contains("url") || !(*value)["url"].is_string()) {
    return told(base::ErrorKind::server, "geen link ontvangen");
  }
  return (*value)["url"].get<std::string>();
}

}  // namespace

base::Result<std::string> upload_log(const config::LauncherConfig& config,
                                     const http::Client& client, const fs::path& game_dir,
                                     std::string_view launcher_version) {
  auto link = upload(config, game_dir, client, launcher_version);
  logs::log_line("log uploaden: " + (link ? *link : link.error().text()));
  return link;
}

}  // namespace logupload
