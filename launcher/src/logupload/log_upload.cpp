#include "launcher/src/logupload/log_upload.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/http/web_address.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/logupload/redact.h"
#include "launcher/src/paths/paths.h"

namespace logupload {

namespace fs = std::filesystem;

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
// a file counts as missing, as does a logs folder that is no real folder;
// one that is a file but cannot be read is an error of its own, as is an
// unreadable launcher log.
base::Result<std::pair<std::string, std::string>> choose_log(
    const std::optional<paths::GameDir>& game) {
  if (game) {
    const auto logs = base::open_folder(game->below("logs"));
    auto latest = logs ? read_log_tail_at(logs->get(), "latest.log")
                       : base::Result<std::string, int>(std::unexpected(ENOENT));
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

// Whether the log may go to the configured address: one is set, and it is
// https (or plain http to this machine), else the log would go out in the
// clear. An address that does not parse fails in the client with its own text.
base::Result<void> check_upload_address(const std::string& url) {
  if (base::trim(url).empty()) {
    return base::fail(base::ErrorKind::not_configured,
                      "logs uploaden staat uit (logUploadUrl is leeg)");
  }
  if (auto address = http::parse_web_address(url); address && !http::is_secure_address(*address))
    return base::fail(base::ErrorKind::not_configured, std::string(kInsecureUploadText));
  return {};
}

// The text that goes out: the log's tail, as UTF-8, with its bidi controls
// written as escapes (the game's log has them raw), redacted.
std::string upload_body(std::string_view bytes) {
  if (bytes.size() > kMaxUploadBytes) bytes = bytes.substr(bytes.size() - kMaxUploadBytes);
  return redact_log_text(logs::escape_bidi_controls(base::utf8_lossy(bytes)), login_name());
}

// The link in the log service's reply. Whatever the reply says is the
// service's.
base::Result<std::string> link_in(const http::Response& response) {
  const auto told = [](base::ErrorKind kind, std::string text) {
    return base::fail(
        base::Error(kind, std::move(text)).from(base::Service::website, base::Area::logs));
  };
  if (!response.success()) {
    const auto status = http::error_for_status(response);
    return told(status ? status->kind() : base::ErrorKind::server,
                "uploaden mislukt: " + response.status_text());
  }
  auto value = base::json::parse(response.body, {.duplicates = base::json::Duplicates::last_wins});
  if (!value) return told(base::ErrorKind::server, std::string(http::kDecodeErrorText));
  if (!value->is_object() || !value->contains("url") || !(*value)["url"].is_string()) {
    return told(base::ErrorKind::server, "geen link ontvangen");
  }
  return (*value)["url"].get<std::string>();
}

base::Result<std::string> upload(const config::LauncherConfig& config,
                                 const std::optional<paths::GameDir>& game,
                                 const http::Client& shared, std::string_view launcher_version) {
  TM_RETURN_IF_ERROR(check_upload_address(config.log_upload_url));
  // The same rule on every redirect: a 307 or 308 posts the log again.
  auto client = http::https_only_client(shared);
  if (!client) return base::fail(client.error().with_lead("uploaden mislukt: "));
  TM_ASSIGN_OR_RETURN(auto chosen, choose_log(game));
  const auto& [name, bytes] = chosen;

  http::Request request = http::Request::post(config.log_upload_url);
  request.bytes(upload_body(bytes), "text/plain; charset=utf-8")
      .header("X-Log-Name", name)
      .header("X-Launcher-Version", std::string(launcher_version))
      .timeout_after(std::chrono::seconds(20))
      .for_service(base::Service::website, base::Area::logs);
  auto response = client->send(request);
  if (!response) return base::fail(base::Error(response.error()).with_lead("uploaden mislukt: "));
  return link_in(*response);
}

}  // namespace

base::Result<std::string> upload_log(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const std::optional<paths::GameDir>& game,
                                     std::string_view launcher_version) {
  auto link = upload(config, game, client, launcher_version);
  logs::log_line("log uploaden: " + (link ? *link : link.error().text()));
  return link;
}

}  // namespace logupload
