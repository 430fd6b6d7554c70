#pragma once

// The install pass that the play flow and the background pass share: the
// manifest, the game folder, the player's extra mods, the game's own files,
// the server's content and the Java runtime, in that order. The caller holds
// the install lock.

#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>

#include "base/async/job.h"
#include "base/result/result.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/game_install.h"
#include "launcher/src/install/manifest_fetch.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"

namespace play {

struct PassResult {
  install::FetchedManifest fetched;
  paths::GameDir game;  // judged and opened by the pass: every step writes there
  std::optional<install::InstalledVersion> installed;
  std::optional<std::filesystem::path> java;
};

// The pass itself, reporting to `progress` (the start's page, or the
// background pass's status); `early_manifest`, when valid, is the manifest
// read already. Ends with "gestopt" between steps and inside the downloads
// once `stop` is requested.
base::Result<PassResult> install_pass(PlayEnv& env, const settings_file::Settings& s,
                                      bool official_mode, async::ProgressSink& progress,
                                      const install::InstallOptions& options, std::stop_token stop,
                                      std::future<install::ManifestSource> early_manifest = {});

}  // namespace play
