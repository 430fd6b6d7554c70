#pragma once

// Installing a mod from the mod site into mods-extra, with the mods it
// requires, under the server's mod policy.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/modrinth/mods_context.h"

namespace modrinth {

// Levels of required mods installed below the one asked for; deeper ones are
// left out without a message.
inline constexpr unsigned kMaxDependencyDepth = 8;

// One step of the install walk: looks the project up, skips what the server
// delivers, applies the policy, switches an installed record on (adding the
// parent to its requiredBy), else downloads the Fabric version's file into
// mods-extra with its SHA-512 (and SHA-1 when given) checked as it streams,
// appends the record and walks the required dependencies one at a time.
// `visited` holds every requested id of this install and stops repeats and
// cycles. Blocks for the requests.
base::Result<void> install_mod_project(const std::optional<std::string>& parent,
                                       std::set<std::string>& visited,
                                       const std::string& requested_id, const ModsContext& context,
                                       extramods::ExtraMods& extra_mods, std::string_view source,
                                       unsigned depth);

// Loads the extra-mods file, installs `project_id` with its dependencies and saves
// the extra-mods file; gives the mods list. On failure the extra-mods file stays as it
// was (jars written before the failure stay in mods-extra, unrecorded). The
// caller holds the mods lock.
base::Result<std::vector<extramods::InstalledMod>> install_into_extras(const ModsContext& context,
                                                                       std::string_view project_id,
                                                                       std::string_view source);

}  // namespace modrinth
