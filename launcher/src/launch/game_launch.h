#pragma once

// Putting one start of the game together: the launch from the sign-in and
// the game folder, then the command with its token and argument file.

#include <cstdint>
#include <string>

#include "base/clock/clock.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/launch/command_line.h"
#include "launcher/src/paths/paths.h"

namespace launch {

// The launch of the signed-in player in these folders, joining host:port with
// ram_mb of memory and naming the launcher's own program; the installed
// version's fields are the caller's to fill in.
GameLaunch game_launch(const auth::Session& session, const paths::GameDirs& dirs,
                       std::uint32_t ram_mb, std::string host, std::uint16_t port);

// The game's command for `launch`: a fresh launch token for its game folder
// (at the clock's time), the argument list and the argument file it goes
// into. The Java the install chose reports its major only through a version
// test; our own runtime and a system Java of the required major both read
// argument files (every Java the game can run on does).
base::Result<GameCommand> assemble_game_command(GameLaunch launch, const base::Clock& clock);

}  // namespace launch
