#pragma once

#include "bench/fuzzers/fuzz_check.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/paths/game_dir.h"

// A game folder in the run's private folder, judged and opened as the
// launcher opens one: the planners name files below it, the targets that
// write put their files there.
inline const paths::GameDir& fuzz_game_dir() {
  static const paths::GameDir dir = [] {
    auto opened = gamedir::open_game_dir(fuzz_folder() / "game");
    fuzz_check(opened.has_value(), "the game folder was refused");
    return std::move(*opened);
  }();
  return dir;
}

// Its layout by name, for comparing the planned files' names.
inline const paths::GameDirs& fuzz_game_dirs() {
  static const paths::GameDirs dirs = fuzz_game_dir().layout();
  return dirs;
}
