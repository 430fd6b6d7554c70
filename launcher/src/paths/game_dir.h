#pragma once

// The game folder as the game-folder check opened and judged it
// (gamedir::open_game_dir, the only maker): the one way to write into the
// game folder or delete from it. It holds the opened folder, so the folder
// that was judged is the folder every name below it starts from, even when
// its name is swapped for a link to somewhere else meanwhile; and a function
// that writes or deletes there takes it (or a base::PathBelow, which only it
// hands out), so a writer that skips the check does not compile.

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/files/path_below.h"
#include "launcher/src/paths/paths.h"

namespace gamedir {
struct GameDirMaker;
}

namespace paths {

// The game folder by its name alone, as the settings give it: for what
// looks at it from outside (its size, the games running from it) or names it
// to another program. It leads nowhere below it and turns into no path by
// itself, so a writer handed it does not compile: a file in the game folder
// is reached through the checked folder (GameDir) only.
class GameDirName {
 public:
  explicit GameDirName(std::filesystem::path spelled) : spelled_(std::move(spelled)) {}
  // The name as spelled.
  const std::filesystem::path& spelled() const { return spelled_; }

 private:
  std::filesystem::path spelled_;
};

class GameDir : public base::PathBelow {
 public:
  // The opened folder.
  int fd() const { return folder_root()->fd(); }
  // Where it led when it was opened, every link resolved: the folder the
  // data folder's records about it are kept for.
  const std::filesystem::path& real() const { return real_; }
  // `relative` below it; the player's own link at `mods`, `resourcepacks` or
  // `screenshots` (kMovableContentFolders) leads to the target the check
  // judged, no other link is gone through.
  base::PathBelow below(std::string_view relative) const { return *this / relative; }
  // Its layout, by name: for the game's command line and other programs.
  GameDirs layout() const { return game_dirs(root()); }

 private:
  friend struct gamedir::GameDirMaker;
  GameDir(std::shared_ptr<const base::FolderRoot> root, std::filesystem::path real)
      : PathBelow(std::move(root)), real_(std::move(real)) {}

  std::filesystem::path real_;
};

}  // namespace paths
