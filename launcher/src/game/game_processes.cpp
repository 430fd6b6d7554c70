#include "launcher/src/game/game_processes.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/launch/argument_file.h"

namespace game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGameDirOption = "--gameDir";
// Past what a game's argument file holds by far.
constexpr std::size_t kMaxArgumentFileBytes = 1 << 20;

// The kernel's short name of a JVM ("java"), in any case.
bool java_name(std::string_view comm) {
  const std::string name = base::to_lower(base::utf8_lossy(comm));
  return name.size() >= 4 && name.starts_with("java");
}

// The folder asked about, by its plain spelling and by what it is on the
// file system (when it exists).
class Folder {
 public:
  explicit Folder(const fs::path& folder)
      : plain_(gamedir::normalise_spelling(folder)),
        identity_(gamedir::resolve_path(plain_).identity) {}

  // Whether `value`, a folder as a game was given it, is this folder.
  bool is(const fs::path& value) const {
    if (value.empty()) return false;
    const fs::path plain = gamedir::normalise_spelling(value);
    if (plain == plain_) return true;
    // Another spelling of the same folder: through a link, say. Only an
    // absolute one: a relative one counts from the game's own working folder.
    if (!identity_ || !plain.is_absolute()) return false;
    return gamedir::resolve_path(plain).identity == identity_;
  }

 private:
  fs::path plain_;
  std::optional<gamedir::FileId> identity_;
};

// The arguments of `cmdline` after the program, with the argument files it
// names read in their place, as Java reads them: "@" and a path, up to
// "--disable-@files"; "@@" is no file. A file that cannot be read, or a
// relative path (it counts from the JVM's working folder), adds nothing.
std::vector<std::string> arguments_of(const std::vector<std::string>& cmdline) {
  std::vector<std::string> out;
  bool files = true;
  for (std::size_t i = 1; i < cmdline.size(); ++i) {
    const std::string& arg = cmdline[i];
    if (arg == "--disable-@files") files = false;
    if (!files || !arg.starts_with('@') || arg.starts_with("@@")) {
      out.push_back(arg);
      continue;
    }
    const fs::path file(arg.substr(1));
    if (!file.is_absolute()) continue;
    if (auto text = base::read_file(file, kMaxArgumentFileBytes)) {
      auto read = launch::parse_argument_file(*text);
      out.insert(out.end(), std::make_move_iterator(read.begin()),
                 std::make_move_iterator(read.end()));
    }
  }
  return out;
}

// Whether the game arguments of `cmdline` give `folder` as the game folder.
bool names_game_dir(const std::vector<std::string>& cmdline, const Folder& folder) {
  const std::vector<std::string> args = arguments_of(cmdline);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with(kGameDirOption)) continue;
    arg.remove_prefix(kGameDirOption.size());
    std::string_view value;
    if (arg.empty() && i + 1 < args.size()) {
      value = args[++i];
    } else if (arg.starts_with('=')) {
      value = arg.substr(1);
    } else {
      continue;
    }
    if (folder.is(fs::path(value))) return true;
  }
  return false;
}

bool is_game_of(const platform::ProcessInfo& p, const Folder& folder) {
  // An ended game its parent has not collected yet runs no more.
  return !p.zombie && java_name(p.comm) && names_game_dir(p.cmdline, folder);
}

}  // namespace

std::uint64_t count_matching_processes(const std::vector<platform::ProcessInfo>& processes,
                                       const fs::path& folder) {
  const Folder wanted(folder);
  return static_cast<std::uint64_t>(std::ranges::count_if(
      processes, [&](const platform::ProcessInfo& p) { return is_game_of(p, wanted); }));
}

std::uint64_t count_game_processes(const fs::path& folder, const std::vector<OwnGame>& own) {
  const Folder wanted(folder);
  std::vector<pid_t> games;
  // Only JVMs can be a game: other processes cost one small read, not four.
  for (const auto& p : platform::list_processes(java_name)) {
    if (is_game_of(p, wanted)) games.push_back(p.pid);
  }
  for (const OwnGame& g : own) {
    if (!g.ended && !std::ranges::count(games, g.pid) && wanted.is(g.game_dir))
      games.push_back(g.pid);
  }
  return games.size();
}

std::uint64_t count_game_processes(const fs::path& folder) {
  return count_game_processes(folder, own_games());
}

}  // namespace game
