#include "base/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace base {
namespace fs = std::filesystem;

namespace {

Error errno_error() { return os_error(errno); }

// The atomic write's temporary files: ".tm-<pid>-<8 hex>.tmp" in the target's
// folder. The name is short and of fixed length whatever the target's name,
// so a target name up to the file system's limit can still be written.
// Older versions named them ".<name>.tmp-<pid>-…"; those are still cleaned.
constexpr std::string_view kTempPrefix = ".tm-";
constexpr std::string_view kTempEnding = ".tmp";
constexpr std::string_view kOldTempMarker = ".tmp-";

std::string temp_name() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(rng() & 0xffffffffu));
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + tag +
         std::string(kTempEnding);
}

// The writer's process id of an atomic-write temporary name of either form
// (for the older form, only one of `target_name`); none for other names.
std::optional<pid_t> temp_writer(std::string_view name, std::string_view target_name) {
  std::string_view rest;
  const std::string old_prefix = "." + std::string(target_name) + std::string(kOldTempMarker);
  if (name.starts_with(kTempPrefix) && name.ends_with(kTempEnding)) {
    rest = name.substr(kTempPrefix.size());
    rest.remove_suffix(kTempEnding.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != 8) return std::nullopt;
    for (const char c : rest.substr(dash + 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
  } else if (name.starts_with(old_prefix)) {
    rest = name.substr(old_prefix.size());
  } else {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-')
    return std::nullopt;
  return pid;
}

// Whether a process with this id still runs (or might: one of another user
// that we may not signal counts as running).
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Removes everything inside the open folder `dir`. 0 or the first errno.
int remove_entries(int dir);

// Removes the entry `name` of the open folder `parent`, a folder with its
// contents. 0 or the first errno.
int remove_entry(int parent, const std::string& name) {
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  UniqueFd sub(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.valid() && errno == EACCES) {
    // A folder without read permission for us: open it up through a handle
    // that cannot have been swapped for a link.
    UniqueFd handle(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) return errno;
    if (::chmod(descriptor_path(handle.get()).c_str(), 0700) != 0) return errno;
    sub.reset(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!sub.valid()) return errno == ENOENT ? 0 : errno;
  struct stat st {};
  if (::fstat(sub.get(), &st) == 0 && (st.st_mode & 0700) != 0700) ::fchmod(sub.get(), 0700);
  const int inner = remove_entries(sub.get());
  sub.reset();
  if (inner != 0) return inner;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

int remove_entries(int dir) {
  // The names are read first and the listing closed, so a deep tree holds
  // one descriptor per level.
  std::vector<std::string> names;
  {
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return errno;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
      const int err = errno;
      ::close(listing_fd);
      return err;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
  }
  int first_error = 0;
  for (const auto& name : names) {
    const int err = remove_entry(dir, name);
    if (err != 0 && first_error == 0) first_error = err;
  }
  return first_error;
}

// The players' own words for what the system reports; the code in the text's
// tail keeps the exact cause for support.
constexpr std::pair<int, std::string_view> kOsErrorWords[] = {
    {ENOENT, "bestand of map niet gevonden"},
    {EACCES, "geen toegang (rechten ontbreken)"},
    {EPERM, "niet toegestaan"},
    {EROFS, "geen schrijfrechten (alleen-lezen)"},
    {ENOSPC, "schijf vol"},
    {EDQUOT, "schijfquotum vol"},
    {EFBIG, "bestand te groot"},
    {EEXIST, "bestaat al"},
    {EISDIR, "is een map"},
    {ENOTDIR, "is geen map"},
    {ENOTEMPTY, "map is niet leeg"},
    {ENAMETOOLONG, "naam te lang"},
    {ELOOP, "te veel koppelingen op rij"},
    {ETXTBSY, "bestand is in gebruik"},
    {EBUSY, "in gebruik"},
    {EXDEV, "op een andere schijf"},
    {EIO, "lees- of schrijffout van de schijf"},
    {EMFILE, "te veel open bestanden"},
    {ENFILE, "te veel open bestanden"},
    {ENOMEM, "te weinig geheugen"},
    {EINVAL, "ongeldige waarde"},
    {EAGAIN, "tijdelijk niet beschikbaar"},
    {EINTR, "onderbroken"},
    {ENOEXEC, "geen uitvoerbaar programma"},
    {E2BIG, "argumenten te lang"},
    {ESRCH, "proces niet gevonden"},
    {ECHILD, "geen kindproces"},
    {EBADF, "ongeldige bestandsverwijzing"},
    {ENXIO, "apparaat niet beschikbaar"},
    {ENODEV, "apparaat niet beschikbaar"},
    {EPIPE, "verbinding verbroken"},
    {EADDRINUSE, "adres al in gebruik"},
    {ECONNREFUSED, "verbinding geweigerd"},
    {ETIMEDOUT, "duurde te lang"},
    {ENOTSUP, "niet ondersteund"},
};

}  // namespace

std::string_view os_error_message(int err) {
  for (const auto& [code, words] : kOsErrorWords) {
    if (code == err) return words;
  }
  return "systeemfout";
}

std::string os_error_text(int err) {
  return std::string(os_error_message(err)) + " (os error " + std::to_string(err) + ")";
}

ErrorKind os_error_kind(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::no_access;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::disk_full;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return ErrorKind::busy;
    case ECANCELED:
      return ErrorKind::stopped;
    case EINVAL:
    case ELOOP:
    case EISDIR:
    case ENAMETOOLONG:
    case EFBIG:
      return ErrorKind::invalid;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ECONNREFUSED:
    case ETIMEDOUT:
      return ErrorKind::offline;
    default:
      return ErrorKind::other;
  }
}

Error os_error(int err) { return Error(os_error_kind(err), os_error_text(err)); }

std::string io_error_text(const std::error_code& ec) {
  if (!ec) return {};
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

Error io_error(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error(ec.value());
  }
  return Error(ErrorKind::other, ec.message());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int read_to_end(int fd, std::string& out, std::size_t limit) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > limit - out.size()) return EFBIG;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string read_up_to(int fd, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

namespace {

Error read_failure(int err) {
  switch (err) {
    case ELOOP:
    case EINVAL:
    case ENXIO:
      return Error(ErrorKind::invalid, std::string(kNotRegularFileText));
    case EFBIG:
      return Error(ErrorKind::invalid, std::string(kFileTooLargeText));
    default:
      return os_error(err);
  }
}

}  // namespace

base::Result<std::string> read_file_at(int dir, const std::string& name, std::size_t max_bytes,
                                       LinkStep link) {
  auto bytes = read_regular_file_at(dir, name, max_bytes, link);
  if (bytes) return std::move(*bytes);
  return std::unexpected(read_failure(bytes.error()));
}

base::Result<std::string> read_file_or_empty_at(int dir, const std::string& name) {
  auto bytes = read_regular_file_at(dir, name, kEditableFileLimit, LinkStep::refuse);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == ENOENT) return std::string();
  return std::unexpected(read_failure(bytes.error()));
}

base::Result<std::string> read_file(const fs::path& path, std::size_t max_bytes, LinkStep link) {
  return read_file_at(AT_FDCWD, path.string(), max_bytes, link);
}

base::Result<std::string> read_file_or_empty(const fs::path& path) {
  return read_file_or_empty_at(AT_FDCWD, path.string());
}

base::Result<UniqueFd> open_regular_file(const fs::path& path) {
  auto fd = open_regular_file_at(AT_FDCWD, path.string());
  if (fd) return std::move(*fd);
  return std::unexpected(read_failure(fd.error()));
}

base::Result<UniqueFd> open_regular_file(const PathBelow& file) {
  TM_ASSIGN_OR_RETURN(auto dir, open_parent(file));
  auto fd = open_regular_file_at(dir.get(), file.name());
  if (fd) return std::move(*fd);
  return std::unexpected(read_failure(fd.error()));
}

base::Result<std::string> read_file(const PathBelow& file, std::size_t max_bytes) {
  TM_ASSIGN_OR_RETURN(auto dir, open_parent(file));
  return read_file_at(dir.get(), file.name(), max_bytes);
}

base::Result<std::string> read_file_or_empty(const PathBelow& file) {
  auto dir = open_parent(file);
  // A folder on the way that is missing holds no file either.
  if (!dir && dir.error().kind() == ErrorKind::not_found) return std::string();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return read_file_or_empty_at(dir->get(), file.name());
}

base::Result<UniqueFd> open_file_for_writing(const fs::path& path, WriteOpen how, mode_t mode) {
  auto fd = open_file_for_writing_at(AT_FDCWD, path.string(), how, mode);
  if (fd) return std::move(*fd);
  return std::unexpected(read_failure(fd.error()));
}

namespace {

// Removes the stale temporaries of the target `target_name` in the open folder `dir`.
std::size_t remove_stale_temporaries_at(int dir, const std::string& target_name) {
  auto names = folder_names(dir);
  if (!names) return 0;
  std::size_t removed = 0;
  for (const auto& name : *names) {
    const auto pid = temp_writer(name, target_name);
    if (!pid || *pid == ::getpid() || process_runs(*pid)) continue;
    const auto st = entry_status(dir, name);
    if (!st || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid()) continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

base::Result<void> write_file_atomic_at(int dir, const std::string& name, std::string_view bytes,
                                        FileAccess access) {
  // What is at the name itself: a link there is never written through (the
  // rename below replaces the link, or a player's file refuses it).
  const auto existing = entry_status(dir, name);
  if (access == FileAccess::player_file && existing && !S_ISREG(existing->st_mode)) {
    return base::fail(ErrorKind::invalid, std::string(kNotRegularFileText));
  }

  remove_stale_temporaries_at(dir, name);

  const bool replacing = existing && S_ISREG(existing->st_mode);

  // A new file is written by us alone, whatever the umask (a group-write
  // umask would otherwise let the player's group change it). A replacement
  // starts no wider than the file it replaces: others must not be able to
  // open it before the fchmod below and read what follows.
  mode_t create_mode = replacing ? (existing->st_mode & 0777) : 0644;
  if (access == FileAccess::owner_only) create_mode = 0600;
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temp = temp_name();
    auto opened = open_file_for_writing_at(dir, temp, WriteOpen::create_new, create_mode);
    if (opened) {
      fd = std::move(*opened);
    } else if (opened.error() != EEXIST) {
      return std::unexpected(os_error(opened.error()));
    }
  }
  if (!fd.valid()) return std::unexpected(os_error(EEXIST));

  auto fail = [&](int err) -> base::Result<void> {
    fd.reset();
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(os_error(err));
  };
  if (access == FileAccess::owner_only) {
    if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
  } else if (replacing && ::fchmod(fd.get(), existing->st_mode & 07777) != 0) {
    return fail(errno);
  }
  if (!write_all(fd.get(), bytes)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; a failure here changes nothing visible.
  ::fsync(dir);
  return {};
}

namespace {

// Whether the entry `name` of the open folder `dir` is a regular file (not a
// link) that holds exactly `bytes` and that the write would leave with the
// same mode and owner.
bool holds_exactly_at(int dir, const std::string& name, std::string_view bytes, FileAccess access) {
  const auto st = entry_status(dir, name);
  if (!st || !S_ISREG(st->st_mode)) return false;
  if (static_cast<std::size_t>(st->st_size) != bytes.size()) return false;
  if (access == FileAccess::owner_only &&
      (st->st_uid != ::geteuid() || (st->st_mode & 07777) != 0600))
    return false;
  // O_NONBLOCK: a FIFO swapped in after the check must not hold the read.
  const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st->st_ino ||
      opened.st_dev != st->st_dev) {
    return false;
  }
  return read_up_to(fd.get(), bytes.size() + 1) == bytes;
}

}  // namespace

base::Result<bool> write_file_if_changed_at(int dir, const std::string& name,
                                            std::string_view bytes, FileAccess access) {
  if (holds_exactly_at(dir, name, bytes, access)) {
    remove_stale_temporaries_at(dir, name);
    return false;
  }
  TM_RETURN_IF_ERROR(write_file_atomic_at(dir, name, bytes, access));
  return true;
}

namespace {

// The folder of `path`, opened (links on the way followed), and the name in it.
struct FolderAndName {
  UniqueFd dir;
  std::string name;
};

base::Result<FolderAndName> folder_of(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd fd = open_folder_following_links(dir);
  if (!fd.valid()) return std::unexpected(errno_error());
  return FolderAndName{std::move(fd), path.filename().string()};
}

base::Result<FolderAndName> folder_of(const PathBelow& file, MakeFolders make) {
  TM_ASSIGN_OR_RETURN(auto dir, open_parent(file, make));
  return FolderAndName{std::move(dir), file.name()};
}

}  // namespace

std::size_t remove_stale_atomic_temporaries(const fs::path& path) {
  auto folder = folder_of(path);
  return folder ? remove_stale_temporaries_at(folder->dir.get(), folder->name) : 0;
}

base::Result<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                                     FileAccess access) {
  TM_ASSIGN_OR_RETURN(auto folder, folder_of(path));
  return write_file_atomic_at(folder.dir.get(), folder.name, bytes, access);
}

base::Result<void> write_file_atomic(const PathBelow& file, std::string_view bytes,
                                     FileAccess access, MakeFolders make) {
  TM_ASSIGN_OR_RETURN(auto folder, folder_of(file, make));
  return write_file_atomic_at(folder.dir.get(), folder.name, bytes, access);
}

base::Result<bool> write_file_if_changed(const fs::path& path, std::string_view bytes,
                                         FileAccess access) {
  TM_ASSIGN_OR_RETURN(auto folder, folder_of(path));
  return write_file_if_changed_at(folder.dir.get(), folder.name, bytes, access);
}

base::Result<bool> write_file_if_changed(const PathBelow& file, std::string_view bytes,
                                         FileAccess access, MakeFolders make) {
  TM_ASSIGN_OR_RETURN(auto folder, folder_of(file, make));
  return write_file_if_changed_at(folder.dir.get(), folder.name, bytes, access);
}

base::Result<void> write_fresh_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  mode &= 07777;
  // A leftover file of an earlier write is replaced, never written through;
  // a link there goes as a link. Anything else is not ours: open() below
  // then fails with EEXIST.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
      ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(errno_error());
  }
  auto opened = open_file_for_writing_at(AT_FDCWD, path.string(), WriteOpen::create_new, mode);
  if (!opened) return std::unexpected(os_error(opened.error()));
  UniqueFd fd = std::move(*opened);
  auto fail = [&](int err) -> base::Result<void> {
    fd.reset();
    ::unlink(path.c_str());
    return std::unexpected(os_error(err));
  };
  // The umask may have narrowed the mode; a wider one is never asked for.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!write_all(fd.get(), bytes)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  return {};
}

namespace {

std::size_t remove_stale_files_at(int dir, const std::function<bool(std::string_view)>& is_ours,
                                  std::chrono::seconds age) {
  const auto now = std::chrono::system_clock::now();
  auto names = folder_names(dir);
  if (!names) return 0;
  std::size_t removed = 0;
  for (const auto& name : *names) {
    if (!is_ours(name)) continue;
    const auto st = entry_status(dir, name);
    if (!st || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid()) continue;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::seconds(st->st_mtim.tv_sec));
    if (now - changed <= age) continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_stale_files(const fs::path& folder,
                               const std::function<bool(std::string_view)>& is_ours,
                               std::chrono::seconds age) {
  const UniqueFd dir = open_folder_following_links(folder);
  return dir.valid() ? remove_stale_files_at(dir.get(), is_ours, age) : 0;
}

std::size_t remove_stale_files(const PathBelow& folder,
                               const std::function<bool(std::string_view)>& is_ours,
                               std::chrono::seconds age) {
  const auto dir = open_folder(folder);
  return dir ? remove_stale_files_at(dir->get(), is_ours, age) : 0;
}

base::Result<void> remove_tree(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(errno_error());
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_error());
    return {};
  }
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  const UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return std::unexpected(errno_error());
  return remove_tree_at(parent_fd.get(), path.filename().string());
}

base::Result<void> remove_tree_at(int parent, const std::string& name) {
  const int err = remove_entry(parent, name);
  if (err != 0) return std::unexpected(os_error(err));
  return {};
}

base::Result<void> make_folders(const fs::path& path, mode_t mode) {
  struct stat there {};
  if (::stat(path.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return {};
  fs::path so_far;
  for (const fs::path& part : path) {
    so_far /= part;
    if (part.empty() || part == "/" || part == ".") continue;
    if (::mkdir(so_far.c_str(), mode) == 0) continue;
    const int err = errno;
    // Already there (a folder of root's above ours may answer EACCES or
    // EROFS rather than EEXIST).
    struct stat st {};
    if (::stat(so_far.c_str(), &st) != 0) return std::unexpected(os_error(err));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  }
  return {};
}

bool is_private_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

base::Result<PrivateFolder> PrivateFolder::create(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_error());
  PrivateFolder folder{fs::path(pattern)};
  if (!is_private_folder(folder.path())) {
    // Not ours to delete either.
    folder.keep();
    return base::fail(ErrorKind::no_access, std::string(kFolderNotOursText));
  }
  return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), keep_(other.keep_) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (!keep_ && !path_.empty()) (void)remove_tree(path_);
    path_ = std::exchange(other.path_, {});
    keep_ = other.keep_;
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (!keep_ && !path_.empty()) (void)remove_tree(path_);
}

}  // namespace base
