#pragma once

// The server's own mods (from the launcher manifest) as the mods commands see
// them.

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/guarded.h"
#include "base/async/runtime.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "launcher/src/install/manifest.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

struct ManagedMod {
  std::string file_name;  // the manifest path without its leading "mods/"
  std::string title;      // readable name made from the file name
  bool operator==(const ManagedMod&) const = default;
  static const base::json::Table<ManagedMod>& table();
};

struct ManagedMods {
  std::set<std::string> ids;  // Modrinth project ids of the server's mods
  std::vector<ManagedMod> mods;
  bool operator==(const ManagedMods&) const = default;
};

// A Modrinth download address carries the project id right after this.
inline constexpr std::string_view kModrinthFileMarker = "cdn.modrinth.com/data/";

// `name` with every trailing ".jar" removed (exact case).
std::string strip_jar_suffix(std::string_view name);
// The readable title of a jar name: the pieces between "-" and "_" up to the
// first that starts with a digit or "mc", each with its first letter in upper
// case, joined by spaces; the whole name when no piece is taken.
std::string title_words(std::string_view file_name);
// Every manifest file under "mods/" (exact case), in manifest order.
std::vector<ManagedMod> managed_mod_list(const std::vector<install::ManifestFile>& files);
// The project id a Modrinth download address names; none without the marker.
std::optional<std::string> modrinth_file_id(std::string_view url);
// Ids and list from the manifest's `files` (nothing else of it counts).
ManagedMods managed_mods_from(const install::Manifest& manifest);

// Filled by the first mods command that reads a launcher manifest and kept
// for the rest of the run. The lock is held only to copy or replace.
using ManagedModsCache = async::Guarded<std::optional<ManagedMods>>;

// The cached value, or the launcher manifest fetched now (from the cached
// manifest copy when the server cannot be reached), read and stored. Never
// fails: without a manifest it gives the empty value and stores nothing.
// Blocks for the fetch.
ManagedMods managed_mods(const http::Client& client, const config::LoadedConfig& config,
                         ManagedModsCache& cache);

// The mods module's own state, one per app.
class ModsState {
 public:
  ManagedModsCache managed;
  // Held for their whole run by the commands that change mods.
  async::Mutex lock;
  // The download client, made once from the shared client's settings.
  base::Result<http::Client> download_client(const http::Client& shared);

 private:
  std::mutex mutex_;
  std::optional<http::Client> downloads_;
};

}  // namespace modrinth
