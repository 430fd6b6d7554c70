/*
 * Decides whether a page's framework call may go through, from the grant table, the window label
 * and whether the page is local. check_access tests the page, then the label, then the command,
 * and stops at the first failure with the same text for each.
 */
#include "webshell/core/access.h"

#include "base/result/result.h"

namespace webshell {

bool is_framework_command(std::string_view command) { return command.starts_with("plugin:"); }

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries: for "m*n" and "main", mark goes 1,
      // 2, 3 before "n" matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

base::Result<void> check_access(const GrantTable& grants, std::string_view command,
                                std::string_view window, bool page_is_local) {
  auto refused = [&] {
    return base::fail(base::ErrorKind::refused, "Geen toestemming voor " + std::string(command) +
                                                    " in venster \"" + std::string(window) + "\".");
  };
  if (grants.local_only && !page_is_local) return refused();
  // An empty pattern list admits no window.
  bool window_ok = false;
  for (const auto& pattern : grants.windows)
    window_ok = window_ok || label_matches(pattern, window);
  if (!window_ok) return refused();
  if (!grants.commands.contains(std::string(command))) return refused();
  return {};
}

}  // namespace webshell
