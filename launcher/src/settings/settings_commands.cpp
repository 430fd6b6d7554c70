#include "launcher/src/settings/settings_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/game/client_properties.h"
#include "launcher/src/gamedir/choice.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/paths/paths.h"

namespace settings {

namespace fs = std::filesystem;

// The settings commands run without the launcher's state (they are stateless
// commands): they read the file they save themselves.
struct FileReads {
  static settings_file::Settings now() { return settings_file::load_settings(base::RootPass()); }
};

namespace {

bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

base::Result<settings_file::Settings> get_settings(const Detect& detect) {
  settings_file::Settings s = FileReads::now();
  const fs::path data = paths::app_data_dir();
  if (!metadata_readable(data / "hardware-preset.json")) {
    const hardware::HardwarePreset h = detect ? detect() : hardware::detect_hardware();
    (void)base::write_file_atomic(data / "hardware-preset.json",
                                  hardware::write_hardware_preset(h));
    if (!metadata_readable(data / "settings.json")) {
      s.tier = "laag";
      s.ram_mb = h.ram_mb;
      (void)settings_file::save_settings_file(s);
    }
  }
  // The game client's newer values come from a game folder that may be
  // used; from none, or one that may not, the settings are as saved.
  auto game = gamedir::open_game_dir_if_present(gamedir::resolve_game_dir(s));
  if (!game || !*game) return s;
  return game::import_client_settings(**game, std::move(s));
}

base::Result<settings_file::Settings> settings_argument(const nlohmann::ordered_json& value) {
  return settings_file::read_settings_value(value);
}

settings_file::Settings normalized_for_save(settings_file::Settings s, const base::Clock& clock) {
  if (s.tier != "laag" && s.tier != "normaal" && s.tier != "hoog") s.tier = "normaal";
  s.ram_mb = std::clamp(s.ram_mb, settings_file::kMinRamMb, settings_file::kMaxRamMb);
  s.updated_at = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_millis(), 0));
  // A non-finite number is written as null, which settings.json cannot read
  // back: the whole file would fall back to the defaults.
  if (!std::isfinite(s.emote_speed)) s.emote_speed = settings_file::Settings{}.emote_speed;
  // The game folder is kept as the folder it names ("x/.." and "//" made
  // plain), as choosing it stores it; blank is the standard folder.
  const std::string_view chosen = base::trim(s.client_dir);
  s.client_dir = chosen.empty() ? std::string() : gamedir::normalise_spelling(chosen).string();
  return s;
}

base::Result<void> save_settings(settings_file::Settings s, const base::Clock& clock) {
  s = normalized_for_save(std::move(s), clock);
  // A game folder the player names anew is judged as a choice is, before
  // anything is stored: an unfit one would be the folder of every later use.
  // So is one spelled through /proc, which names another folder for every
  // process that reads it.
  const settings_file::Settings stored = FileReads::now();
  const fs::path named = gamedir::normalise_spelling(s.client_dir);
  if (!gamedir::same_path(named, gamedir::normalise_spelling(base::trim(stored.client_dir))) ||
      gamedir::lexically_within(named, "/proc")) {
    TM_ASSIGN_OR_RETURN(auto chosen, gamedir::judge_choice(s.client_dir));
    s.client_dir = gamedir::same_path(chosen, gamedir::default_game_dir())
                       ? std::string()
                       : gamedir::path_text(chosen);
  }
  if (auto saved = settings_file::save_settings_file(s); !saved) return base::fail(saved);
  // The launcher's own settings are kept either way; the copy for the game
  // goes only into a game folder that may still be used.
  TM_ASSIGN_OR_RETURN(auto game, gamedir::open_game_dir(gamedir::resolve_game_dir(s)));
  return game::apply_settings_to_game(game, s);
}

}  // namespace settings
