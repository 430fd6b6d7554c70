#include "launcher/src/game/game_processes.h"

#include <string>

#include "base/text/text.h"

namespace game {

namespace {

// The kernel's short name of a JVM ("java"), in any case.
bool java_name(std::string_view comm) {
  const std::string name = base::to_lower(base::utf8_lossy(comm));
  return name.size() >= 4 && name.starts_with("java");
}

}  // namespace

std::uint64_t count_matching_processes(const std::vector<platform::ProcessInfo>& processes,
                                       const std::filesystem::path& folder) {
  const std::string needle = base::to_lower(base::utf8_lossy(folder.string()));
  std::uint64_t count = 0;
  for (const auto& p : processes) {
    // An ended game its parent has not collected yet runs no more.
    if (p.zombie || !java_name(p.comm)) continue;
    for (const auto& arg : p.cmdline) {
      if (base::to_lower(base::utf8_lossy(arg)).find(needle) != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  return count;
}

std::uint64_t count_game_processes(const std::filesystem::path& folder) {
  // Only JVMs can be a game: other processes cost one small read, not four.
  return count_matching_processes(platform::list_processes(java_name), folder);
}

}  // namespace game
