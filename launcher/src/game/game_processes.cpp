#include "launcher/src/game/game_processes.h"

#include <string>

#include "base/text/text.h"
#include "launcher/src/gamedir/folders.h"

namespace game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGameDirOption = "--gameDir";

// The kernel's short name of a JVM ("java"), in any case.
bool java_name(std::string_view comm) {
  const std::string name = base::to_lower(base::utf8_lossy(comm));
  return name.size() >= 4 && name.starts_with("java");
}

// Whether the game arguments of `cmdline` give `folder` (spelled plainly)
// as the game folder.
bool names_game_dir(const std::vector<std::string>& cmdline, const fs::path& folder) {
  for (std::size_t i = 1; i < cmdline.size(); ++i) {
    std::string_view arg = cmdline[i];
    if (!arg.starts_with(kGameDirOption)) continue;
    arg.remove_prefix(kGameDirOption.size());
    std::string_view value;
    if (arg.empty() && i + 1 < cmdline.size()) {
      value = cmdline[++i];
    } else if (arg.starts_with('=')) {
      value = arg.substr(1);
    } else {
      continue;
    }
    if (!value.empty() && gamedir::normalise_spelling(fs::path(value)) == folder) return true;
  }
  return false;
}

}  // namespace

std::uint64_t count_matching_processes(const std::vector<platform::ProcessInfo>& processes,
                                       const fs::path& folder) {
  const fs::path plain = gamedir::normalise_spelling(folder);
  std::uint64_t count = 0;
  for (const auto& p : processes) {
    // An ended game its parent has not collected yet runs no more.
    if (!p.zombie && java_name(p.comm) && names_game_dir(p.cmdline, plain)) ++count;
  }
  return count;
}

std::uint64_t count_game_processes(const fs::path& folder) {
  // Only JVMs can be a game: other processes cost one small read, not four.
  return count_matching_processes(platform::list_processes(java_name), folder);
}

}  // namespace game
