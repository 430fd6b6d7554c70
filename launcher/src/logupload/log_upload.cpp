#include "launcher/src/logupload/log_upload.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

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

// At least 40 characters, drawn either from the URL-safe token characters
// (letters, digits, "-", ".", "_": keys, JWTs) or from the standard Base64
// alphabet (letters, digits, "+", "/").
bool is_token(std::string_view s) {
  return s.size() >= 40 && (all_of_set(s, "-._") || all_of_set(s, "+/"));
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
    if (c >= 'a' && c <= 'z') {
      letter = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return letter;
}

// The core of `part` (a word or a piece of one) when it is a secret to hide;
// empty when the part stays readable.
std::string_view secret_core(std::string_view part) {
  const std::string_view core = alnum_core(part);
  if (!is_token(core) || is_absolute_path(part, core) || is_file_name(core)) return {};
  return core;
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

bool is_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

std::string redact_log_line(std::string_view word) {
  const std::string_view core = alnum_core(word);
  const std::string_view host = core.substr(0, core.find(':'));
  if (is_ipv4(host)) {
    if (host == "127.0.0.1") return std::string(word);
    return base::replace_all(word, host, "<ip>");
  }
  if (auto secret = secret_core(word); !secret.empty()) {
    return base::replace_all(word, secret, "<verborgen>");
  }
  // name=token, name:token, a query's a=token&b=1, lists and quoted values
  // in one word: each part between these separators is tested on its own, so
  // the names stay readable and the secret goes.
  std::string out(word);
  std::string_view rest = word;
  while (!rest.empty()) {
    const std::size_t sep = rest.find_first_of("=:&,;\"'");
    const std::string_view part = secret_core(rest.substr(0, sep));
    if (!part.empty()) out = base::replace_all(out, part, "<verborgen>");
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return out;
}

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
    // space); the white space itself goes out as it came.
    std::string_view rest = line;
    std::size_t word = 0;
    while (word < rest.size()) {
      const std::size_t white = white_space_at(rest.substr(word));
      if (white == 0) {
        ++word;
        continue;
      }
      out += redact_log_line(rest.substr(0, word));
      out += rest.substr(word, white);
      rest.remove_prefix(word + white);
      word = 0;
    }
    out += redact_log_line(rest);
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

base::Result<std::string> upload(const config::LauncherConfig& config, const fs::path& game_dir,
                                 const http::Client& client, std::string_view launcher_version) {
  if (base::trim(config.log_upload_url).empty()) {
    return std::unexpected("logs uploaden staat uit (logUploadUrl is leeg)");
  }
  // The log would go out in the clear otherwise. (An address that does not
  // parse fails in the client with its own text.)
  if (auto address = http::parse_web_address(config.log_upload_url);
      address && !http::is_secure_address(*address)) {
    return std::unexpected(std::string(kInsecureUploadText));
  }
  fs::path file = paths::game_logs_dir(game_dir) / "latest.log";
  std::string name = "latest.log";
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec))) {
    file = paths::logs_dir() / "launcher.log";
    name = "launcher.log";
  }
  auto bytes = base::read_file(file, std::size_t{256} << 20);
  if (!bytes) return std::unexpected("geen logbestand gevonden");
  std::string_view tail = *bytes;
  if (tail.size() > kMaxUploadBytes) tail = tail.substr(tail.size() - kMaxUploadBytes);
  const std::string body = redact_log_text(base::utf8_lossy(tail), login_name());

  http::Request request = http::Request::post(config.log_upload_url);
  request.bytes(body, "text/plain; charset=utf-8")
      .header("X-Log-Name", name)
      .header("X-Launcher-Version", std::string(launcher_version))
      .timeout_after(std::chrono::seconds(20));
  auto response = client.send(request);
  if (!response) return std::unexpected("uploaden mislukt: " + response.error().message);
  if (!response->success()) return std::unexpected("uploaden mislukt: " + response->status_text());
  auto value = base::json::parse(response->body, {.duplicates = base::json::Duplicates::last_wins});
  if (!value) return std::unexpected(std::string(http::kDecodeErrorText));
  if (!value->is_object() || !value->contains("url") || !(*value)["url"].is_string()) {
    return std::unexpected("geen link ontvangen");
  }
  return (*value)["url"].get<std::string>();
}

}  // namespace

base::Result<nlohmann::ordered_json> upload_log(const config::LauncherConfig& config,
                                                const http::Client& client,
                                                const fs::path& game_dir,
                                                std::string_view launcher_version) {
  auto link = upload(config, game_dir, client, launcher_version);
  logs::log_line("log uploaden: " + (link ? *link : link.error()));
  TM_RETURN_IF_ERROR(link);
  return nlohmann::ordered_json(*link);
}

}  // namespace logupload
