/*
 * Picks the game folder: the player's own choice from the settings when there is one, else the
 * default below the application-data folder.
 */
#include "launcher/src/gamedir/game_dir.h"

#include <string>
#include <string_view>

#include "base/text/text.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace gamedir {

namespace fs = std::filesystem;

fs::path default_game_dir() {
  return paths::pick_existing_dir(platform::roaming_app_data_dir(), ".zelk", ".tavenmoor");
}

fs::path resolve_game_dir(const settings_file::Settings& s) {
  const std::string_view chosen = base::trim(s.client_dir);
  // A choice of white space only is empty after trimming and gives the default.
  if (!chosen.empty()) return fs::path(std::string(chosen));
  return default_game_dir();
}

fs::path resolve_game_dir(base::RootPass pass) {
  return resolve_game_dir(settings_file::load_settings(pass));
}

}  // namespace gamedir
