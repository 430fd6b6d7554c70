#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/manifest.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/paths/game_dir.h"

// The server's own content in the game folder, and the clean-up of what no
// longer belongs there.
namespace install {

inline constexpr const char* kManagedFilesName = "managed-files.json";
// File names of the server's resource pack start with this (lower-cased).
inline constexpr std::string_view kServerPackPrefix = "rattlemoor-pack";

// A managed-files.json larger than this is not read (a list of a few
// thousand paths takes some hundred KiB).
inline constexpr std::size_t kManagedFilesMaxBytes = 16 * 1024 * 1024;

// The previous list of managed-files.json: none when the file is missing,
// unreadable, not a regular file (a link is not followed), too large, or not
// a JSON array of texts. It names what to look at, and proves nothing: only
// the record of placed files (gamedir/placed_record.h) does.
std::optional<std::vector<std::string>> read_managed_files(const paths::GameDir& game);
// Compact JSON array of texts, written atomically when it differs from the
// file's bytes; never through a link (an error when the name is not a
// regular file).
base::Result<void> write_managed_files(const paths::GameDir& game,
                                       const std::vector<std::string>& paths);

// What one content pass works from.
struct ContentSyncInput {
  const Manifest& manifest;
  std::string tier;                       // the player's quality tier, matched exactly
  std::set<std::string> extra_mod_names;  // jar names the player's own extra mods occupy in mods
  bool preload_vehicles = true;
};

// The content of one pass and what of it is missing or changed.
struct ContentCheck {
  std::set<std::filesystem::path> keep;  // every destination the pass wants in place
  std::vector<DownloadItem> content;     // files, bundles or pack, and defaults still to fetch
  std::vector<DownloadItem> vehicles;    // vehicles still to fetch
  std::set<std::string> wanted;          // every destination's path below the game folder ("/")
  // Every file the pass places, fetched or already in place (defaults only
  // when missing): each that holds its bytes afterwards is the launcher's.
  std::vector<DownloadItem> placed;
};

// The first half of sync_content_files: plans the pass's content from the
// manifest, the tier and the vehicle choice (the extra mods play no part)
// and hashes what is in place, on the runtime's blocking pool. A file the
// pass would replace that is not the launcher's (gamedir::is_ours: below the
// player's link at mods or resourcepacks, or in a game folder the launcher
// did not make, one the record of placed files does not prove) is left
// alone: its refusal (gamedir::not_placed_refusal) ends the pass before
// anything is fetched. No network, no report. The caller holds the install
// lock. Blocks.
base::Result<ContentCheck> check_content_files(const paths::GameDir& folders,
                                               const ContentSyncInput& input,
                                               async::Runtime& runtime);

// The second half: fetches what `checked` left, then cleans up.
base::Result<void> finish_content_files(const http::Client& client,
                                        const std::filesystem::path& base,
                                        const paths::GameDir& folders,
                                        const ContentSyncInput& input, const ContentCheck& checked,
                                        const InstallOptions& options,
                                        const async::JobContext& job);

// Installs the manifest's files, the content bundles of the tier (or, without
// bundles, the tier's resource pack), the defaults that are missing and, when
// preloaded, the vehicles (stages "mods" and "vehicles"). Then, only after all
// downloads succeeded: removes jars from mods that nothing of this pass and no
// extra mod accounts for, the files earlier passes installed that the
// manifest no longer lists (managed-files.json), and server packs other than
// the current one from resourcepacks. Nothing this pass plans is removed, and
// below a `mods` or `resourcepacks` that is a link, and anywhere in a game
// folder the launcher did not make (no gamedir::kMadeMarker), only the very
// files the record of placed files names, with their recorded bytes. A jar
// in mods that a list of managed files an older version wrote names, that
// the manifest dropped and that the record does not prove, is set aside
// (gamedir::set_aside, one log line), never deleted. The record then lists
// what the pass placed or found in place with the bytes it would place, and
// what is still wanted of earlier passes and of the extra mods.
// `base` is the folder relative sources are read against. Reports to the
// job; a stop request ends the pass with "gestopt" before the clean-up. The
// caller holds the install lock. Blocks; run it in a task.
base::Result<void> sync_content_files(const http::Client& client, const std::filesystem::path& base,
                                      const paths::GameDir& folders, const ContentSyncInput& input,
                                      const InstallOptions& options, const async::JobContext& job);

}  // namespace install
