#pragma once

// Every request to the mod site's API goes through modrinth_get.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "launcher/src/modrinth/mods/managed_mods.h"

namespace modrinth {

using Query = std::vector<std::pair<std::string, std::string>>;

// A project id, slug or version id as one path segment: everything but ASCII
// letters, digits and "-._~" percent-encoded, so an id from outside cannot
// reach another path of the API.
std::string path_segment(std::string_view id);

// GET <api base><path>?<query> over the context's shared client (no headers
// or limits of its own). The query pairs are form-encoded in order. Gives
// the parsed reply, or null for 404. Errors:
//   no answer (connect, send, time limit): "Modrinth niet bereikbaar: {client text}"
//   another status than 2xx and 404:       "Modrinth gaf {code} {reason phrase}"
//   2xx whose body breaks off or is no JSON: the client's text alone
std::expected<base::json::Value, std::string> modrinth_get(const ModsContext& context,
                                                           std::string_view path,
                                                           const Query& query = {});

// The version of a project for the configured game version and these
// loaders: the first "release" of the list, else its first entry; none when
// the list is empty, not a list, or the project does not exist. Errors are
// modrinth_get's.
std::expected<std::optional<base::json::Value>, std::string> resolve_mod_version(
    const ModsContext& context, std::string_view project_id,
    const std::vector<std::string>& loaders);

}  // namespace modrinth
