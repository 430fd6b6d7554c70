#include "base/files/path_below.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"

namespace base {

namespace fs = std::filesystem;

PathBelow::PathBelow(fs::path root, std::vector<std::string> followed)
    : root_(std::move(root)), followed_(std::move(followed)) {}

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

fs::path PathBelow::path() const {
  fs::path out = root_;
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
  return std::ranges::find(followed_, name) != followed_.end();
}

Error not_a_folder_error(const fs::path& step) {
  return Error(ErrorKind::no_access, "De launcher gebruikt " + step.string() +
                                         " niet: dat is geen gewone map maar een link, een "
                                         "bestand of iets anders. Zet er een gewone map neer.");
}

namespace {

bool is_plain_part(const std::string& part) {
  return part != "." && part != ".." && part.find('\0') == std::string::npos;
}

UniqueFd open_root(const fs::path& root, MakeFolders make) {
  UniqueFd dir = open_folder(root);
  if (dir.valid() || errno != ENOENT || make == MakeFolders::no) return dir;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    errno = ec.value();
    return {};
  }
  return open_folder(root);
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
  UniqueFd dir = open_root(folder.root(), make);
  if (!dir.valid()) return std::unexpected(os_error(errno));
  fs::path step = folder.root();
  bool first = true;
  for (const auto& part : folder.parts()) {
    step /= part;
    const LinkStep link = first && folder.follows(part) ? LinkStep::follow : LinkStep::refuse;
    first = false;
    UniqueFd next = open_folder_at(dir.get(), part, link);
    if (!next.valid() && errno == ENOENT && make == MakeFolders::yes) {
      // EEXIST: made meanwhile, or a dangling link (which the open below refuses).
      if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(os_error(errno));
      next = open_folder_at(dir.get(), part, link);
    }
    if (!next.valid()) {
      // O_DIRECTORY with O_NOFOLLOW says ENOTDIR for a link (ELOOP on some
      // systems); a followed name whose link leads nowhere says ENOENT, as a
      // missing folder does.
      if (errno == ENOTDIR || errno == ELOOP) return std::unexpected(not_a_folder_error(step));
      return std::unexpected(os_error(errno));
    }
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
