/*
 * Reaches folders, statuses, name lists and file contents relative to an open folder descriptor,
 * so a later rename of that folder does not change where the work happens. open_folder_at is the
 * one step that open_folder_below repeats for a path and that the walk takes to go down. The file
 * openers open first and then judge the type with fstat on the descriptor they hold, so the check
 * and the later use concern the same object. Failures come back as an invalid UniqueFd, an empty
 * optional or an errno value.
 */
#include "base/files/dir_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/files.h"
#include "base/result/result.h"

namespace base {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// `parts` is a single vector shared by the whole recursion: pushed before an entry is handled and
// popped after it. The visitor's reference is good only during its call, so a visitor that keeps
// the path has to copy it.
void visit_below(
    int dir, std::vector<std::string>& parts,
    const std::function<void(const std::vector<std::string>&, const struct stat&)>& visit) {
  // All names are read before the first visit, so a visitor that removes entries does not disturb
  // the listing.
  auto names = folder_names(dir);
  if (!names) return;
  for (const auto& name : *names) {
    const auto status = entry_status(dir, name);
    if (!status) continue;  // gone meanwhile
    parts.push_back(name);
    if (S_ISDIR(status->st_mode)) {
      // Opened without following: a folder swapped for a link since the
      // status was read is not entered.
      const UniqueFd sub = open_folder_at(dir, name);
      if (sub.valid()) visit_below(sub.get(), parts, visit);
    } else {
      visit(parts, *status);
    }
    parts.pop_back();
  }
}

}  // namespace

std::filesystem::path descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

UniqueFd open_folder_following_links(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), kFolderFlags));
}

UniqueFd open_folder_at(int parent, const std::string& name, LinkStep link) {
  const int flags = link == LinkStep::follow ? kFolderFlags : kFolderFlags | O_NOFOLLOW;
  return UniqueFd(::openat(parent, name.c_str(), flags));
}

UniqueFd open_folder_below(int root, std::span<const std::string> parts) {
  // A duplicate, because `dir` closes what it holds when it is replaced, and the caller's `root`
  // must stay open.
  UniqueFd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const auto& part : parts) {
    if (!dir.valid()) break;
    // The child is opened while `dir` still holds its parent; the assignment then lets the parent
    // go. For {"a", "b"} `dir` is in turn root's duplicate, a, and b.
    dir = open_folder_at(dir.get(), part);
  }
  return dir;
}

std::optional<struct stat> entry_status(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

base::Result<std::vector<std::string>, int> folder_names(int dir) {
  // A descriptor of its own for the listing (not a dup, which would share
  // the read position); closed before the caller goes on, so a walk holds
  // one descriptor per level.
  const int listing_fd = ::openat(dir, ".", kFolderFlags);
  if (listing_fd < 0) return std::unexpected(errno);
  DIR* listing = ::fdopendir(listing_fd);
  // fdopendir takes over listing_fd only when it succeeds, so on failure it is still ours to
  // close.
  if (listing == nullptr) {
    const int err = errno;
    ::close(listing_fd);
    return std::unexpected(err);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may overwrite it. A listing that broke off halfway returns the
  // error, not the names read so far.
  const int err = errno;
  ::closedir(listing);
  if (err != 0) return std::unexpected(err);
  return names;
}

void for_each_file_below(int dir, const std::function<void(const std::vector<std::string>& parts,
                                                           const struct stat& status)>& visit) {
  std::vector<std::string> parts;
  visit_below(dir, parts, visit);
}

bool remove_file_below(int root, std::span<const std::string> parts) {
  // Without this, parts.size() - 1 would wrap round to a huge count.
  if (parts.empty()) return false;
  const UniqueFd folder = open_folder_below(root, parts.first(parts.size() - 1));
  // unlinkat without AT_REMOVEDIR never removes a folder.
  return folder.valid() && ::unlinkat(folder.get(), parts.back().c_str(), 0) == 0;
}

base::Result<UniqueFd, int> open_regular_file_at(int parent, const std::string& name,
                                                 LinkStep link) {
  const int nofollow = link == LinkStep::refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(
      ::openat(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | nofollow));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  return fd;
}

base::Result<UniqueFd, int> open_file_for_writing_at(int parent, const std::string& name,
                                                     WriteOpen how, mode_t mode) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (how == WriteOpen::append) flags |= O_APPEND;
  if (how == WriteOpen::create_new) flags |= O_EXCL;
  // O_TRUNC waits for the check below: it must not act on what is not a
  // regular file.
  UniqueFd fd(::openat(parent, name.c_str(), flags, mode));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (how == WriteOpen::replace && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
    return std::unexpected(errno);
  // F_SETFL replaces all the changeable flags at once: this clears O_NONBLOCK, and O_APPEND has to
  // be passed again or appending would be lost.
  if (::fcntl(fd.get(), F_SETFL, flags & (O_APPEND)) != 0) return std::unexpected(errno);
  return fd;
}

base::Result<std::string, int> read_regular_file_at(int parent, const std::string& name,
                                                    std::size_t max_bytes, LinkStep link) {
  auto fd = open_regular_file_at(parent, name, link);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(errno);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  // The limit counts again for the bytes actually read, since st_size was only the size at the
  // time of the fstat.
  if (int err = read_to_end(fd->get(), out, max_bytes); err != 0) return std::unexpected(err);
  return out;
}

}  // namespace base
