/*
 * Rewrites the start of a path by text comparison alone, never looking at the disk; whatever
 * follows the old folder is appended unchanged, its separators included.
 */
#include "launcher/src/gamedir/rebase.h"

#include "base/text/text.h"

namespace gamedir {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The root "/" becomes empty here, so as old folder it matches every path that begins with a
// separator.
std::string without_trailing_separators(std::string text) {
  while (!text.empty() && is_separator(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> rebase_path(std::string_view path,
                                       const std::filesystem::path& old_folder,
                                       const std::filesystem::path& new_folder) {
  std::string_view p = base::trim(path);
  if (p.empty()) return std::nullopt;
  std::string o = without_trailing_separators(old_folder.string());
  std::string n = without_trailing_separators(new_folder.string());
  if (o.size() > p.size()) return std::nullopt;
  if (!base::equals_ignore_ascii_case(p.substr(0, o.size()), o)) return std::nullopt;
  std::string_view rest = p.substr(o.size());
  // With "/a/b" as old folder, "/a/bc" leaves "c" and is refused; "/a/b/c" leaves "/c".
  if (!rest.empty() && !is_separator(rest.front())) return std::nullopt;
  return n + std::string(rest);
}

}  // namespace gamedir
