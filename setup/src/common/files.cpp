/*
 * Both public functions pass put_into a callback that supplies the bytes; put_into owns the
 * temporary file, its mode, the flush and the rename. A failure at any step returns the system's
 * error and leaves the final name as it was.
 */
#include "setup/src/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

// `fill` returns false on failure and must leave the cause in errno.
base::Result<void> put_into(const fs::path& dir, std::string_view name, mode_t mode,
                            const std::function<bool(int fd)>& fill) {
  // mkostemp replaces the X's in place, so `pattern` is the real path afterwards. It lies in `dir`
  // because rename cannot cross file systems.
  std::string pattern = (dir / ("." + std::string(name) + ".new-XXXXXX")).string();
  base::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(base::os_error(errno));
  auto fail = [&](int err) -> base::Result<void> {
    ::unlink(pattern.c_str());
    // `err` was copied before unlink could change errno.
    return std::unexpected(base::os_error(err));
  };
  if (!fill(fd.get())) return fail(errno);
  // mkostemp creates the file as 0600; fchmod sets the exact mode, regardless of the umask.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(pattern.c_str(), (dir / name).c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace

base::Result<void> write_file_into(const fs::path& dir, std::string_view name,
                                   std::string_view bytes, mode_t mode) {
  return put_into(dir, name, mode, [&](int fd) { return base::write_all(fd, bytes); });
}

base::Result<void> copy_file_into(const fs::path& dir, std::string_view name,
                                  const fs::path& source, mode_t mode) {
  // Opened first, so an unreadable source leaves no temporary file.
  base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return std::unexpected(base::os_error(errno));
  return put_into(dir, name, mode, [&](int fd) {
    std::vector<char> buffer(1 << 20);
    while (true) {
      ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      if (!base::write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
        return false;
    }
  });
}

}  // namespace setup
