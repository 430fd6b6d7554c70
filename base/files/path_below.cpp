#include "base/files/path_below.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"

namespace base {

namespace fs = std::filesystem;

FolderRoot::FolderRoot(UniqueFd folder, fs::path path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

void FolderRoot::follow(std::string name, Result<UniqueFd> target) {
  links_.insert_or_assign(std::move(name), std::move(target));
}

const Result<UniqueFd>* FolderRoot::link_at(std::string_view name) const {
  const auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

PathBelow PathBelow::operator/(std::string_view relative) const {
  PathBelow out = *this;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    if (!part.empty() && part != ".") out.parts_.emplace_back(part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

PathBelow PathBelow::operator/(const SafeRelativePath& relative) const {
  PathBelow out = *this;
  out.parts_.insert(out.parts_.end(), relative.parts().begin(), relative.parts().end());
  return out;
}

const fs::path& PathBelow::root() const {
  static const fs::path none;
  return root_ ? root_->path() : none;
}

fs::path PathBelow::path() const {
  fs::path out = root();
  for (const auto& part : parts_) out /= part;
  return out;
}

std::string PathBelow::name() const { return parts_.empty() ? std::string() : parts_.back(); }

PathBelow PathBelow::parent() const {
  PathBelow out = *this;
  if (!out.parts_.empty()) out.parts_.pop_back();
  return out;
}

bool PathBelow::follows(std::string_view name) const {
  return root_ && root_->link_at(name) != nullptr;
}

Error folder_refusal(ErrorKind kind, std::string text) {
  return Error(kind, std::move(text)).because(Reason::game_folder);
}

Error not_a_folder_error(const fs::path& step) {
  return folder_refusal(ErrorKind::no_access,
                        "De launcher gebruikt " + step.string() +
                            " niet: dat is geen gewone map maar een link, een bestand of iets "
                            "anders. Zet er een gewone map neer.");
}

namespace {

bool is_plain_part(const std::string& part) {
  return part != "." && part != ".." && part.find('\0') == std::string::npos;
}

// A descriptor of its own of what `fd` has open.
Result<UniqueFd> duplicate(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return std::unexpected(os_error(errno));
  return copy;
}

// The first step `part` below the root: a link the root follows leads to the
// target it opened; anything else is entered as a real folder only.
Result<UniqueFd> first_step(const FolderRoot& root, int dir, const std::string& part) {
  if (const Result<UniqueFd>* link = root.link_at(part)) {
    if (!*link) return std::unexpected(link->error());
    return duplicate((*link)->get());
  }
  return open_folder_at(dir, part);
}

// The refusal of a path with a ".." part (or a NUL): it could climb out.
Result<void> check_parts(const PathBelow& path) {
  for (const auto& part : path.parts()) {
    if (!is_plain_part(part))
      return fail(ErrorKind::invalid, unsafe_path_text(path.path().string()));
  }
  return {};
}

}  // namespace

Result<UniqueFd> open_folder(const PathBelow& folder, MakeFolders make) {
  TM_RETURN_IF_ERROR(check_parts(folder));
  const FolderRoot* root = folder.folder_root();
  if (root == nullptr || root->fd() < 0) return std::unexpected(os_error(EBADF));
  TM_ASSIGN_OR_RETURN(UniqueFd dir, duplicate(root->fd()));
  fs::path step = root->path();
  bool first = true;
  for (const auto& part : folder.parts()) {
    step /= part;
    const auto open_step = [&]() -> Result<UniqueFd> {
      if (first) return first_step(*root, dir.get(), part);
      return open_folder_at(dir.get(), part);
    };
    TM_ASSIGN_OR_RETURN(UniqueFd next, open_step());
    if (!next.valid() && errno == ENOENT && make == MakeFolders::yes) {
      // EEXIST: made meanwhile, or a dangling link (which the open below
      // refuses). Only the player writes in what we make, whatever the umask.
      if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(os_error(errno));
      TM_ASSIGN_OR_RETURN(next, open_step());
    }
    if (!next.valid()) {
      // O_DIRECTORY with O_NOFOLLOW says ENOTDIR for a link (ELOOP on some
      // systems).
      if (errno == ENOTDIR || errno == ELOOP) return std::unexpected(not_a_folder_error(step));
      return std::unexpected(os_error(errno));
    }
    first = false;
    dir = std::move(next);
  }
  return dir;
}

Result<UniqueFd> open_parent(const PathBelow& entry, MakeFolders make) {
  if (entry.parts().empty()) return std::unexpected(os_error(EINVAL));
  TM_RETURN_IF_ERROR(check_parts(entry));
  return open_folder(entry.parent(), make);
}

}  // namespace base
