#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"

// The game client's launcher-provided settings file
// config/tavenmoor-client.properties in the game folder, and the mirror of
// the player's settings into it (and into options.txt) and back.
namespace game {

// <game folder>/config/tavenmoor-client.properties. Nothing is created.
base::PathBelow client_properties_path(const paths::GameDir& game_dir);

// Who the game client talks to the website as: its address and the link
// token go in only while the website account is the player's identity.
struct WebsiteIdentity {
  bool active = false;
  std::optional<std::string> link_token;
};

// Writes the launcher's part of the properties file before a start: the
// selected server, the quality tier, the cosmetics and website services, the
// server list and its whitelisted addresses (keys the file lacks are added
// in this order). The file is only ever readable by its owner; one the
// properties writer cannot rewrite (unreadable, not UTF-8) is kept beside
// as ".bad" and written anew.
base::Result<void> write_client_properties(const paths::GameDir& game_dir,
                                           const config::LauncherConfig& config,
                                           const settings_file::Settings& s,
                                           const WebsiteIdentity& website);

// Writes the game-side settings into the properties file and the fullscreen
// line of options.txt of the game folder. Error text of the first failing
// step; a failed properties update leaves options.txt alone.
base::Result<void> apply_settings_to_game(const paths::GameDir& game_dir,
                                          const settings_file::Settings& s);

// The record with the values the game client wrote back merged in, when the
// file's stamp is not older than the record's updatedAt. Never fails.
settings_file::Settings import_client_settings(const paths::GameDir& game_dir,
                                               settings_file::Settings s);

// "1.00" style text of emoteSpeed limited to 0.5..2.0 (a value that is not a
// number counts as the default 1.0).
std::string emote_speed_text(float speed);

// options.txt text with every "fullscreen:" line set (or one appended), LF
// line ends and a final LF.
std::string options_with_fullscreen(std::string_view text, bool fullscreen);

}  // namespace game
