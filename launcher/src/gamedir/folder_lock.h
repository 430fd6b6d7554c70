#pragma once

#include <mutex>

namespace gamedir {

// Held by the start-up folder renames and, for its whole run, by the
// game-folder migration, so the two never move the game folder at once.
std::mutex& game_folder_lock();

}  // namespace gamedir
