#include "launcher/src/gamedir/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/text/text.h"

namespace gamedir {

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

bool everyone_writes(const struct stat& st) { return (st.st_mode & S_IWOTH) != 0; }

}  // namespace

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

ResolvedPath resolve_path(const fs::path& p) {
  ResolvedPath out;
  fs::path start = p;
  if (!p.native().starts_with('/')) {
    std::error_code ec;
    start = fs::absolute(p, ec);
    if (ec) start = fs::path("/") / p;
  }
  // The steps still to take, the next one last.
  std::vector<std::string> todo = path_components(start);
  std::reverse(todo.begin(), todo.end());
  if (!todo.empty() && todo.back() == "/") todo.pop_back();
  fs::path at = "/";              // always an existing folder without links
  std::vector<std::string> rest;  // the steps below `at` that do not exist
  int links = 0;
  bool stop_following = false;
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
      at = at.parent_path();
      continue;
    }
    struct stat here {};
    struct stat next {};
    const bool here_known = ::stat(at.c_str(), &here) == 0;
    const bool exists = ::lstat((at / step).c_str(), &next) == 0;
    if (here_known && everyone_writes(here)) {
      const bool kept = (here.st_mode & S_ISVTX) != 0 && exists &&
                        (next.st_uid == ::geteuid() || next.st_uid == 0);
      if (!kept) out.open_to_others = true;
    }
    if (!exists || stop_following || !(S_ISLNK(next.st_mode) || S_ISDIR(next.st_mode))) {
      // Missing, or a file: nothing below it exists.
      rest.push_back(std::move(step));
      continue;
    }
    if (S_ISDIR(next.st_mode)) {
      at /= step;
      continue;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(at / step, ec);
    if (ec || ++links > kMaxLinks) {
      out.open_to_others = true;
      stop_following = true;
      rest.push_back(std::move(step));
      continue;
    }
    std::vector<std::string> parts = path_components(target);
    if (!parts.empty() && parts.front() == "/") {
      at = "/";
      parts.erase(parts.begin());
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(std::move(*it));
  }
  struct stat last {};
  if (rest.empty() && ::stat(at.c_str(), &last) == 0 && everyone_writes(last))
    out.open_to_others = true;
  out.deepest = at;
  out.real = at;
  for (const std::string& step : rest) out.real /= step;
  return out;
}

bool leads_within(const ResolvedPath& inner, const ResolvedPath& outer) {
  if (lexically_within(inner.real, outer.real)) return true;
  struct stat target {};
  if (::stat(outer.real.c_str(), &target) != 0) return false;
  for (fs::path p = inner.deepest;; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
    if (p == p.parent_path()) return false;
  }
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  struct stat st {};
  if (::stat(outer.c_str(), &st) != 0) return false;
  return leads_within(resolve_path(inner), resolve_path(outer));
}

bool is_minecraft_folder(const fs::path& p) {
  const auto parts = path_components(p);
  return !parts.empty() && base::equals_ignore_ascii_case(parts.back(), ".minecraft");
}

bool open_to_others(const fs::path& folder) { return resolve_path(folder).open_to_others; }

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

}  // namespace gamedir
