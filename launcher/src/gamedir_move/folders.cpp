#include "launcher/src/gamedir_move/folders.h"

#include <sys/stat.h>

#include <system_error>

#include "base/text/text.h"

namespace gamedir_move {

namespace fs = std::filesystem;

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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
