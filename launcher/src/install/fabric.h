#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/files/safe_path.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/paths/game_dir.h"

// The loader profile (the libraries, main class and arguments of the Fabric
// loader for one game version) and the Maven names of its libraries.
namespace install {

// A version id or loader version that will become part of a file name: one
// path component of ASCII letters, digits and ". _ + -", not "." or "..".
// Error: "Ongeldige versienaam geweigerd: {id}".
base::Result<void> check_version_id(std::string_view id);

// De-duplication key of a Maven coordinate: "group:artifact", or with a
// classifier (fourth part) "group:artifact:classifier". The version and any
// parts after the fourth are left out.
std::string library_key(std::string_view coordinate);

// The repository path of a coordinate's jar:
// group pieces / artifact / version / artifact-version[-classifier].jar.
// An empty version adds no folder. Errors: fewer than two parts,
// "Ongeldige bibliotheeknaam: {coordinate}"; a part that would climb out of
// the libraries folder, the shared unsafe-path text.
base::Result<base::SafeRelativePath> maven_path(std::string_view coordinate);

// The loader profile of `minecraft` with loader `fabric_loader`. A copy in
// versions/fabric-<minecraft>-<loader>/profile.json that parses is used as it
// is; otherwise it is fetched from the loader metadata service, and only a
// reply that parses and whose libraries plan_game_files accepts is stored
// (bytes as received). Blocks; run it in a task.
base::Result<base::json::Value> fetch_fabric_profile(const http::Client& client,
                                                     const endpoints::Endpoints& ep,
                                                     const paths::GameDir& folders,
                                                     std::string_view minecraft,
                                                     std::string_view fabric_loader);

}  // namespace install
