#include "launcher/src/gamedir/set_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files/dir_fd.h"
#include "base/files/files.h"

namespace gamedir {

namespace {

// Far more names than one mod leaves behind.
constexpr int kMaxNames = 100;

// The n-th name for `name` in the folder: itself, then "<stem>-n<ext>".
std::string nth_name(const std::string& name, int n) {
  if (n == 1) return name;
  const std::filesystem::path p(name);
  return p.stem().string() + "-" + std::to_string(n) + p.extension().string();
}

// Copies the open regular file `from` to the new entry `name` of `into`:
// 0, or the errno, and then nothing is left there.
int copy_to(int from, int into, const std::string& name, mode_t mode) {
  base::UniqueFd to(
      ::openat(into, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!to.valid()) return errno;
  std::array<char, 1 << 16> buffer{};
  int err = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got > 0 && !base::write_all(to.get(), {buffer.data(), static_cast<std::size_t>(got)}))
      err = errno;
    if (got <= 0 || err != 0) break;
  }
  if (err == 0 && ::fsync(to.get()) != 0) err = errno;
  if (err != 0) (void)::unlinkat(into, name.c_str(), 0);
  return err;
}

// Moves `name` of `dir` to a free name of `into` by copying it (another file
// system); the original goes only while it is the file that was copied.
base::Result<std::string> copy_aside(int dir, const std::string& name, int into) {
  auto from = base::open_regular_file_at(dir, name);
  if (!from) return base::fail(base::os_error(from.error()));
  struct stat copied {};
  if (::fstat(from->get(), &copied) != 0) return base::fail(base::os_error(errno));
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string target = nth_name(name, n);
    if (::lseek(from->get(), 0, SEEK_SET) != 0) return base::fail(base::os_error(errno));
    const int err = copy_to(from->get(), into, target, (copied.st_mode & 0644) | 0600);
    if (err == EEXIST) continue;
    if (err != 0) return base::fail(base::os_error(err));
    const auto now = base::entry_status(dir, name);
    const bool same = now && now->st_dev == copied.st_dev && now->st_ino == copied.st_ino;
    if (!same || ::unlinkat(dir, name.c_str(), 0) != 0) {
      const int failed = same ? errno : ENOENT;
      (void)::unlinkat(into, target.c_str(), 0);
      return base::fail(base::os_error(failed));
    }
    return target;
  }
  return base::fail(base::os_error(EEXIST));
}

}  // namespace

base::Result<base::PathBelow> set_aside(const paths::GameDir& game, int dir,
                                        const std::string& name) {
  const auto status = base::entry_status(dir, name);
  if (!status) return base::fail(base::os_error(errno));
  if (!S_ISREG(status->st_mode)) return base::fail(base::os_error(EINVAL));
  const std::string folder(kSetAsideFolder);
  // Only the player writes in it, whatever the umask.
  if (::mkdirat(game.fd(), folder.c_str(), 0755) != 0 && errno != EEXIST)
    return base::fail(base::os_error(errno));
  TM_ASSIGN_OR_RETURN(auto into, base::open_folder(game.below(folder)));
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string target = nth_name(name, n);
    if (::renameat2(dir, name.c_str(), into.get(), target.c_str(), RENAME_NOREPLACE) == 0)
      return game.below(folder) / target;
    if (errno == EEXIST) continue;
    if (errno != EXDEV) return base::fail(base::os_error(errno));
    TM_ASSIGN_OR_RETURN(auto copied, copy_aside(dir, name, into.get()));
    return game.below(folder) / copied;
  }
  return base::fail(base::os_error(EEXIST));
}

}  // namespace gamedir
