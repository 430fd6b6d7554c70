/*
 * Copies the session, folder and server into a launch, and later turns that launch into a command.
 * The two functions share nothing but the GameLaunch value, and the second stops at its first
 * failing step and returns that error.
 */
#include "launcher/src/launch/game_launch.h"

#include <utility>

#include "launcher/src/launchguard/launch_token.h"

namespace launch {

GameLaunch game_launch(const auth::Session& session, const paths::GameDirs& dirs,
                       std::uint32_t ram_mb, std::string host, std::uint16_t port) {
  GameLaunch l;
  l.ram_mb = ram_mb;
  l.player_name = session.profile.name;
  l.player_uuid = session.profile.id;
  l.access_token = session.access_token;
  l.xuid = session.xuid;
  l.game_dir = dirs.working_dir;
  l.assets_dir = dirs.assets;
  l.libraries_dir = dirs.libraries;
  l.natives_dir = dirs.natives;
  l.host = std::move(host);
  l.port = port;
  l.launcher_exe = launcher_program_path();
  return l;
}

base::Result<GameCommand> assemble_game_command(GameLaunch launch, const base::Clock& clock) {
  TM_ASSIGN_OR_RETURN(auto token, launchguard::make_launch_token(launch.game_dir, clock));
  // Must come before build_game_arguments, which writes the token into the argument list. `launch`
  // is a by-value parameter, so the token goes into this call's own object.
  launch.launch_token = std::move(token);
  TM_ASSIGN_OR_RETURN(auto arguments, build_game_arguments(launch));
  return prepare_game_command(arguments, std::nullopt);
}

}  // namespace launch
