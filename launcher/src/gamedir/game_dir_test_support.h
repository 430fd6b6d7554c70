#pragma once

// The checked game folder for tests of code that works in one.

#include <filesystem>
#include <stdexcept>

#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/paths/game_dir.h"

namespace gamedir::test_support {

// The game folder at `path`, judged and opened (made when missing); a
// refusal fails the test that asked (an exception it does not catch).
inline paths::GameDir checked_game_dir(const std::filesystem::path& path) {
  auto opened = open_game_dir(path);
  if (!opened) throw std::runtime_error("game folder refused: " + opened.error().text());
  return std::move(*opened);
}

}  // namespace gamedir::test_support
