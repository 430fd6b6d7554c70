#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/text/text.h"
#include "launcher/src/updater/internal.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// A folder only we can enter, removed again unless kept.
class WorkFolder {
 public:
  static std::expected<WorkFolder, std::string> create(const std::string& current_version) {
    std::string pattern = (platform::temp_dir() /
                           (std::string(kProductName) + "-" + current_version + "-updater-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected("tijdelijke map voor de update kon niet worden gemaakt: " +
                             base::os_error_text(errno));
    }
    WorkFolder folder{fs::path(pattern)};
    struct stat st {};
    if (::lstat(pattern.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
      return std::unexpected(std::string("tijdelijke map voor de update is niet van ons"));
    }
    return folder;
  }
  WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)), keep_(other.keep_) {
    other.path_.clear();
  }
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (!keep_ && !path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  const fs::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
  bool keep_ = false;
};

class OutputFile {
 public:
  explicit OutputFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // 0 on success, else errno.
  int write_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }
  int close() {
    if (fd_ < 0) return 0;
    int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<void, std::string> Updater::download_and_install(
    const UpdateRecord& record, const ChunkCallback& on_chunk,
    const std::function<void()>& on_finished) const {
  auto signature = parse_minisign_signature(record.signature);
  if (!signature) return std::unexpected(signature.error());

  auto folder = WorkFolder::create(parts_->config.current_version);
  if (!folder) return std::unexpected(folder.error());
  const fs::path package =
      folder->path() / (std::string(kProductName) + "-" + record.version + "-installer");

  OutputFile out(package);
  if (!out.ok()) return std::unexpected(base::os_error_text(errno));

  std::optional<std::string> status_error;
  int write_error = 0;
  std::optional<std::uint64_t> total;
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    if (!head.success()) {
      status_error = "Download request failed with status: " + head.status_text();
      return false;
    }
    total = head.content_length;
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    if ((write_error = out.write_all(chunk)) != 0) return false;
    if (on_chunk) on_chunk(chunk.size(), total);
    return true;
  };
  auto head = parts_->client.send_streaming(http::Request::get(record.download_url), handler);
  if (status_error) return std::unexpected(*status_error);
  if (write_error != 0) return std::unexpected(base::os_error_text(write_error));
  if (!head) return std::unexpected(head.error().text());
  if (int err = out.close(); err != 0) return std::unexpected(base::os_error_text(err));
  if (on_finished) on_finished();

  // Nothing downloaded becomes executable before its signature holds.
  if (auto verified = verify_minisign_file(package, *signature, parts_->key); !verified) {
    return std::unexpected(verified.error());
  }
  if (::chmod(package.c_str(), 0700) != 0) return std::unexpected(base::os_error_text(errno));

  platform::ProcessOptions options;
  options.program = package;
  options.args = parts_->config.installer_args;
  options.working_dir = folder->path();
  auto started = platform::start_detached(std::move(options));
  if (!started) return std::unexpected("installatieprogramma kon niet starten: " + started.error());
  folder->keep();  // the installer runs from it; the next start clears it away
  return {};
}

}  // namespace updater
