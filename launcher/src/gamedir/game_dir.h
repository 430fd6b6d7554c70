#pragma once

// Where the game folder is. Commands resolve it once and hand the folder down,
// so a body never meets a folder that moved halfway through its work.

#include <filesystem>

#include "base/pass/root_pass.h"
#include "launcher/src/settings_file/settings.h"

namespace gamedir {

// The game folder when no other is chosen: the application-data folder +
// ".zelk" (or the legacy ".tavenmoor" when only that exists). Creates nothing.
std::filesystem::path default_game_dir();

// The game folder of these settings: the trimmed clientDir when not empty,
// else the application-data folder + ".zelk" (or the legacy ".tavenmoor"
// when only that exists). Creates nothing.
std::filesystem::path resolve_game_dir(const settings_file::Settings& s);

// The same for the settings in settings.json, read now. For the composition
// roots (base/pass/root_pass.h), which hand it to the commands as their
// resolver; a body gets its folder from its caller.
std::filesystem::path resolve_game_dir(base::RootPass pass);
template <base::InTestCode Test = base::TestRootPass>
std::filesystem::path resolve_game_dir() {
  return resolve_game_dir(Test::make());
}

}  // namespace gamedir
