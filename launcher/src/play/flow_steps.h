#pragma once

// Pieces the play flow, its install pass and the background pass share.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"

namespace play {

inline constexpr std::string_view kReadyLabel = "Klaar om te spelen";

// A stop, or a wait whose work never ran because the program is ending: the
// start was stopped either way, and says so.
std::unexpected<base::Error> stopped();

// The game folder the flow's settings name, judged and opened, after its
// one-time migration, prepared on the blocking pool.
base::Result<paths::GameDir> prepared_game_dir(PlayEnv& env, const settings_file::Settings& s);

// The flow's or pass's settings (read once: the call's own when it has
// them), with the game client's own changes merged in from a game folder
// that may be used. Defined beside the flow, the one body that reads the
// settings file late.
settings_file::Settings flow_settings(const PlayEnv& env);

// Whether a game process runs from `game_dir`, counted on the blocking pool;
// a count that fails counts as no game.
bool game_runs_from(const PlayEnv& env, const std::filesystem::path& game_dir);

}  // namespace play
