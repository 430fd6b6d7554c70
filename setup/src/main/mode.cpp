/*
 * Answers questions about the arguments and paths by comparing text alone, without looking at the
 * disk.
 */
#include "setup/src/main/mode.h"

#include "base/text/text.h"

namespace setup {

namespace fs = std::filesystem;

bool has_switch(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg == name) return true;
  }
  return false;
}

bool is_uninstall_mode(const std::vector<std::string>& args, const std::optional<fs::path>& exe) {
  if (has_switch(args, "--uninstall")) return true;
  if (!exe) return false;
  const std::string name = exe->filename().string();
  if (name.empty()) return false;
  return base::to_lower(base::utf8_lossy(name)).find("uninstall") != std::string::npos;
}

std::optional<std::string> preview_arg(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--preview") {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Comparing whole components keeps "/a/bc" out of "/a/b", which a plain text prefix would let in.
// A path equal to the folder counts as inside. Both sides are normalised as text, so ".." is
// resolved but links are not followed.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing "/" of a folder
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

}  // namespace setup
