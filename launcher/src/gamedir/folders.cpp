#include "launcher/src/gamedir/folders.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "base/text/text.h"

namespace gamedir {

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether `gid` is the player's private group: the group named as the
// player, which is the player's own group and has no other member.
bool is_private_group(gid_t gid) {
  std::vector<char> buffer(16384);
  struct passwd user {};
  struct passwd* found_user = nullptr;
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found_user) != 0 ||
      found_user == nullptr || user.pw_gid != gid)
    return false;
  const std::string name = user.pw_name;
  std::vector<char> group_buffer(65536);
  struct group group {};
  struct group* found_group = nullptr;
  if (::getgrgid_r(gid, &group, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
      found_group == nullptr || name != group.gr_name)
    return false;
  for (char** member = group.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name != *member) return false;
  return true;
}

FileId id_of(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

bool ours_or_roots(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Who, for others_may_write, may write in the folder `at` of this status.
OpenTo writers_of(const struct stat& st, const fs::path& at) {
  if ((st.st_mode & S_IWOTH) != 0) return OpenTo{OpenTo::Who::everyone, at};
  return OpenTo{OpenTo::Who::group, at, st.st_gid};
}

// The text of the link `name` in `dir`; none when it cannot be read.
std::optional<std::string> link_text(int dir, const std::string& name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(dir, name.c_str(), text.data(), text.size());
  if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// One folder of the walk: where it lies and its descriptor.
struct Step {
  fs::path path;
  base::UniqueFd fd;
};

// Takes the steps `todo` (the next one last) from the folders `stack` (the
// way so far, the current folder last, "/" first).
WalkedPath walk(std::vector<Step> stack, std::vector<std::string> todo) {
  WalkedPath out;
  ResolvedPath& where = out.where;
  std::vector<std::string> rest;  // the steps below the current folder that do not exist
  int links = 0;
  bool stop_following = false;
  // Only the first place counts: it is where the player can mend it.
  const auto open_at = [&where](OpenTo open) {
    if (!where.open_to_others) where.open_to_others = std::move(open);
  };
  while (!todo.empty()) {
    std::string step = std::move(todo.back());
    todo.pop_back();
    if (!rest.empty()) {
      // Beyond what exists: the spelling is all there is.
      if (step == "..")
        rest.pop_back();
      else
        rest.push_back(std::move(step));
      continue;
    }
    if (step == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    const int at = stack.back().fd.get();
    struct stat here {};
    struct stat next {};
    const bool here_known = ::fstat(at, &here) == 0;
    const bool exists = ::fstatat(at, step.c_str(), &next, AT_SYMLINK_NOFOLLOW) == 0;
    if (here_known && !ours_or_roots(here.st_uid)) {
      open_at(OpenTo{OpenTo::Who::other_owner, stack.back().path});
    } else if (here_known && others_may_write(here)) {
      const bool kept = (here.st_mode & S_ISVTX) != 0 && exists && ours_or_roots(next.st_uid);
      if (!kept) open_at(writers_of(here, stack.back().path));
    }
    if (!exists || stop_following || !(S_ISLNK(next.st_mode) || S_ISDIR(next.st_mode))) {
      // Missing, or a file: nothing below it exists.
      rest.push_back(std::move(step));
      continue;
    }
    if (S_ISDIR(next.st_mode)) {
      base::UniqueFd fd(::openat(at, step.c_str(), kStepFlags));
      struct stat opened {};
      if (!fd.valid() || ::fstat(fd.get(), &opened) != 0) {
        rest.push_back(std::move(step));  // gone meanwhile
        continue;
      }
      // Swapped between the look and the open: someone works against us.
      if (id_of(opened) != id_of(next)) open_at(OpenTo{OpenTo::Who::unsure, stack.back().path});
      stack.push_back({stack.back().path / step, std::move(fd)});
      continue;
    }
    const auto target = link_text(at, step);
    if (!target || ++links > kMaxLinks) {
      open_at(OpenTo{OpenTo::Who::unsure, stack.back().path / step});
      stop_following = true;
      rest.push_back(std::move(step));
      continue;
    }
    std::vector<std::string> parts = path_components(*target);
    if (!parts.empty() && parts.front() == "/") {
      stack.resize(1);
      parts.erase(parts.begin());
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(std::move(*it));
  }
  struct stat last {};
  if (rest.empty() && ::fstat(stack.back().fd.get(), &last) == 0) {
    where.identity = id_of(last);
    if (others_may_write(last)) open_at(writers_of(last, stack.back().path));
  }
  where.deepest = stack.back().path;
  where.real = where.deepest;
  for (const std::string& step : rest) where.real /= step;
  out.deepest = std::move(stack.back().fd);
  return out;
}

// The steps of `p`, the next one last.
std::vector<std::string> steps_of(const fs::path& p) {
  std::vector<std::string> todo = path_components(p);
  std::reverse(todo.begin(), todo.end());
  if (!todo.empty() && todo.back() == "/") todo.pop_back();
  return todo;
}

}  // namespace

bool others_may_write(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  // Root's group may hold other users: only on root's own folder is it root.
  if (st.st_gid == 0) return st.st_uid != 0;
  return !is_private_group(st.st_gid);
}

std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& text = p.native();
  if (text.starts_with('/')) out.emplace_back("/");
  std::size_t start = 0;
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
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

fs::path normalise_spelling(const fs::path& p) {
  std::vector<std::string> kept;
  bool absolute = false;
  for (std::string& part : path_components(p)) {
    if (part == "/") {
      absolute = true;
    } else if (part != "..") {
      kept.push_back(std::move(part));
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(std::move(part));  // above where a relative path starts
    }
  }
  fs::path out = absolute ? fs::path("/") : fs::path();
  for (const std::string& part : kept) out /= part;
  return out;
}

WalkedPath walk_path(const fs::path& p) {
  fs::path start = p;
  if (!p.native().starts_with('/')) {
    std::error_code ec;
    start = fs::absolute(p, ec);
    if (ec) start = fs::path("/") / p;
  }
  std::vector<Step> stack;
  stack.push_back({"/", base::UniqueFd(::open("/", kStepFlags))});
  return walk(std::move(stack), steps_of(start));
}

WalkedPath walk_path_from(int dir, const fs::path& dir_real, const fs::path& relative) {
  // The way up to `dir` as the file system has it, for ".." and for an
  // absolute link on the way.
  std::vector<Step> stack;
  stack.push_back({"/", base::UniqueFd(::open("/", kStepFlags))});
  fs::path at = "/";
  const auto parts = path_components(dir_real);
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    stack.push_back(
        {at, base::UniqueFd(::openat(stack.back().fd.get(), parts[i].c_str(), kStepFlags))});
  }
  if (parts.size() > 1) stack.push_back({dir_real, base::UniqueFd(::openat(dir, ".", kStepFlags))});
  if (relative.native().starts_with('/')) stack.resize(1);
  return walk(std::move(stack), steps_of(relative));
}

ResolvedPath resolve_path(const fs::path& p) { return walk_path(p).where; }

bool leads_within(const ResolvedPath& inner, const ResolvedPath& outer) {
  if (lexically_within(inner.real, outer.real)) return true;
  if (!outer.identity) return false;
  for (fs::path p = inner.deepest;; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && id_of(st) == *outer.identity) return true;
    if (p == p.parent_path()) return false;
  }
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  const ResolvedPath where = resolve_path(outer);
  return where.identity && leads_within(resolve_path(inner), where);
}

bool is_minecraft_folder(const fs::path& p) {
  const auto parts = path_components(p);
  return !parts.empty() && base::equals_ignore_ascii_case(parts.back(), ".minecraft");
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

}  // namespace gamedir
