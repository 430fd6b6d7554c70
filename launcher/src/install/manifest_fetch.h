#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "launcher/src/install/manifest.h"
#include "launcher/src/install/server_offline.h"
#include "webshell/app_handle.h"

namespace install {

// What an install pass works from.
struct FetchedManifest {
  base::json::Value raw;         // the document as fetched (or as cached)
  Manifest manifest;             // read, with its relative sources resolved
  bool offline = false;          // true: the server was unreachable, the cached copy serves
  std::filesystem::path folder;  // base folder for the manifest's relative file sources
};

// The launcher manifest from `manifestUrl`, falling back to the last copy
// fetched over the network when the server cannot be reached. Runs under the
// install lock. After every attempt it sets the server-offline flag (true
// exactly when a network address failed, cached copy or not) and tells the
// page. The cached copy is replaced only by a network manifest that was read
// and accepted, so a broken document never pushes out the last good one.
// A manifest from the network that names a file source is refused.
base::Result<FetchedManifest> fetch_launcher_manifest(const http::Client& client,
                                                      const config::LoadedConfig& config,
                                                      ServerOfflineFlag& server_offline,
                                                      const webshell::AppHandlePtr& app);

// The document at `manifestUrl` as read, or why it could not be: the part
// of fetch_launcher_manifest that reads the source (no lock needed, nothing
// is written, no flag set).
using ManifestSource = base::Result<base::json::Value>;
ManifestSource read_manifest_source(const http::Client& client, const config::LoadedConfig& config);

// The rest of fetch_launcher_manifest, for a source read beforehand with
// read_manifest_source: the fallback, the flag, the checks and the cache.
// Runs under the install lock.
base::Result<FetchedManifest> accept_launcher_manifest(ManifestSource source,
                                                       const config::LoadedConfig& config,
                                                       ServerOfflineFlag& server_offline,
                                                       const webshell::AppHandlePtr& app);

}  // namespace install
