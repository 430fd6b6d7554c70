#pragma once

// The end of the play flow, once the install pass is done: the game folder
// made ready for this start, then the game started here or through the
// official Minecraft Launcher.

#include "base/async/job.h"
#include "base/result/result.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/play/install_pass.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"

namespace play {

// The client's files, the outfit and the server pack, in the folder the
// pass prepared.
base::Result<void> ready_game_folder(PlayEnv& env, const settings_file::Settings& s,
                                     const accounts::SignInFacts& facts,
                                     const std::optional<auth::Session>& session,
                                     const PassResult& pass);

// The official-mode end of the flow.
base::Result<PlayResult> official_branch(PlayEnv& env, const settings_file::Settings& s,
                                         const accounts::SignInFacts& facts, const PassResult& pass,
                                         const async::JobContext& job);

// Starts the game process (normal mode) and hands it to the watcher.
base::Result<PlayResult> start_game(PlayEnv& env, const settings_file::Settings& s,
                                    const accounts::SignInFacts& facts,
                                    const auth::Session& session, const PassResult& pass,
                                    const async::JobContext& job);

}  // namespace play
