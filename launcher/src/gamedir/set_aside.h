#pragma once

// Taking a file out of the game's reach without deleting it: for a mod that
// no longer belongs in the game but that the launcher cannot prove it placed
// (an older version's list names it, nothing more), so it is kept for the
// player instead.

#include <string>
#include <string_view>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace gamedir {

// The game folder's folder for such files, beside `mods` and out of the
// game's sight.
inline constexpr std::string_view kSetAsideFolder = "mods-weggezet";

// Moves the regular file `name` of the open folder `dir` (a folder below the
// game folder, or the target of its `mods` link) into kSetAsideFolder, made
// when missing, under its own name or, when that is taken, "<stem>-2<ext>",
// "<stem>-3<ext>" and so on: nothing there is ever replaced. Across file
// systems (a `mods` link to another disk) the file is copied and the
// original removed only while it is still the file that was copied. Gives
// where the file now is. Errors: the os error, or the refusal of a
// kSetAsideFolder that is no real folder; the file then stays where it was.
base::Result<base::PathBelow> set_aside(const paths::GameDir& game, int dir,
                                        const std::string& name);

}  // namespace gamedir
