#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/paths/game_dir.h"

// The vanilla game of one version and the loader's libraries, installed into
// the launcher's own game folder.
namespace install {

// What the Java choice and the game's command line need of an install.
struct InstalledVersion {
  // Loader libraries, then game libraries, then the client jar, in plan order.
  std::vector<std::filesystem::path> classpath;
  std::string asset_index_id;
  base::json::Value version_json;    // the whole version record
  base::json::Value fabric_profile;  // the whole loader profile
  std::uint32_t java_major = 25;     // the record's javaVersion.majorVersion, else 25
};

// The Java major a version record asks for: javaVersion.majorVersion when
// that is a non-negative integer (its low 32 bits), else 25.
std::uint32_t version_java_major(const base::json::Value& version_json);

// Unhashed code must not travel in clear: a library or client jar without an
// expected hash may come over https, from a file or path, or over http only
// from the loopback host. Error: "Download zonder hash via onbeveiligde
// verbinding geweigerd: {url}".
base::Result<void> check_unhashed_source(std::string_view url,
                                         const std::optional<std::string>& sha1);

// An asset hash that becomes a file name: exactly 40 hexadecimal digits.
// Error: "Ongeldige asset-hash geweigerd: {hash}".
base::Result<void> check_asset_hash(std::string_view hash);

// What the game install fetches before the assets, planned from the version
// record and the loader profile. Both come from the network, so every source
// they name must be a network address (check_network_source: "Onveilige bron
// in versie-informatie geweigerd: {url}", "… in Fabric-profiel …"); an empty
// source names nothing, so only a file already in place can serve. Each item
// carries the size its document states.
struct GameFilesPlan {
  // Loader libraries, then game libraries, then the client jar: the class path.
  std::vector<DownloadItem> code;
  DownloadItem asset_index;
  std::string asset_index_id;  // the record's assetIndex.id, else the game version
};
base::Result<GameFilesPlan> plan_game_files(const base::json::Value& version_json,
                                            const base::json::Value& fabric_profile,
                                            std::string_view fabric_maven,
                                            const paths::GameDir& folders,
                                            std::string_view minecraft);

// One member of the asset index's `objects`.
struct AssetEntry {
  std::string name;
  std::optional<std::string> hash;    // when the value is an object with a text `hash`
  std::optional<std::uint64_t> size;  // its `size` when a non-negative integer
};

// The members of an asset index's `objects`, read straight off its text
// (nothing else of it is kept). The whole text is checked as a parse checks
// it, with the same faults.
base::json::Result<std::deque<AssetEntry>> read_asset_index(std::string_view text);

// Installs game `minecraft` with loader `fabric_loader`: the version record
// and loader profile (copies on disk that parse are used as they are), then
// three download batches: libraries and client jar (stage "libraries"), the
// asset index (no progress), the asset objects that are missing or of
// another length (stage "assets"). Reports "meta" at the start, all to the
// job; ends with "gestopt" between steps and inside the downloads once the
// job is asked to stop. The caller holds the install lock. Blocks; run it in
// a task of the async runtime.
base::Result<InstalledVersion> install_game_files(
    const http::Client& client, const endpoints::Endpoints& ep, const paths::GameDir& folders,
    std::string_view minecraft, std::string_view fabric_loader, const InstallOptions& options,
    const async::JobContext& job);

}  // namespace install
