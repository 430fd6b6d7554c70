/*
 * Answers questions about folders in two ways: by spelling, where paths are split into components
 * and compared, and by the file system, where device and inode decide. path_components carries the
 * spelling checks and also feeds open_to_others, which walks a path one step at a time and unfolds
 * links as it meets them.
 */
#include "launcher/src/gamedir_move/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/text/text.h"

namespace gamedir_move {

namespace fs = std::filesystem;

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool open_to_others(const fs::path& folder) {
  // The steps still to take, last one first.
  std::vector<std::string> todo = path_components(folder);
  std::reverse(todo.begin(), todo.end());
  if (todo.empty() || todo.back() != "/") return false;
  todo.pop_back();
  fs::path at = "/";
  int links = 0;
  for (;;) {
    struct stat here {};
    if (::stat(at.c_str(), &here) != 0) return false;  // the rest is ours to make
    // Taken before the next step is looked at, because whoever may write here can replace that
    // step.
    const bool everyone_writes = (here.st_mode & S_IWOTH) != 0;
    if (todo.empty()) return everyone_writes;
    const std::string step = todo.back();
    todo.pop_back();
    if (step == "..") {
      at = at.parent_path();
      continue;
    }
    struct stat next {};
    const bool exists = ::lstat((at / step).c_str(), &next) == 0;
    if (everyone_writes) {
      // Sticky alone is not enough: a step that is still absent could be made by someone else
      // first.
      const bool kept = (here.st_mode & S_ISVTX) != 0 && exists &&
                        (next.st_uid == ::geteuid() || next.st_uid == 0);
      if (!kept) return true;
    }
    if (!exists) return false;
    if (S_ISLNK(next.st_mode)) {
      // Ends link loops: the 41st link on the way counts as open to others.
      if (++links > 40) return true;
      std::error_code ec;
      const fs::path target = fs::read_symlink(at / step, ec);
      if (ec) return true;
      std::vector<std::string> parts = path_components(target);
      // An absolute target starts again at the root; a relative one goes on from the folder that
      // holds the link.
      if (!parts.empty() && parts.front() == "/") {
        at = "/";
        parts.erase(parts.begin());
      }
      // Pushed in reverse, so the target's first part is taken next: with "d" still to do, a link
      // to "b/c" leaves d, c, b, and b comes off first.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
      continue;
    }
    at /= step;
  }
}

std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& text = p.native();
  if (text.starts_with('/')) out.emplace_back("/");
  std::size_t start = 0;
  // For "/a/./b//" this gives "/", "a" and "b".
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_components(a) == path_components(b);
}

bool lexically_within(const fs::path& inner, const fs::path& outer) {
  const auto in = path_components(inner);
  const auto out = path_components(outer);
  if (out.size() > in.size()) return false;
  // Whole components are compared, so "/a/bc" does not lie within "/a/b", as a plain prefix test
  // would say.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  struct stat target {};
  if (::stat(outer.c_str(), &target) != 0) return false;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(inner, ec);
  if (ec) p = inner;
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && same_file(st, target)) return true;
    fs::path parent = p.parent_path();
    // The parent of "/" is "/" itself, and a relative path runs out to an empty one; both end the
    // climb.
    if (parent.empty() || parent == p) return false;
    p = std::move(parent);
  }
}

bool is_minecraft_folder(const fs::path& p) {
  const auto parts = path_components(p);
  return !parts.empty() && base::equals_ignore_ascii_case(parts.back(), ".minecraft");
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

}  // namespace gamedir_move
