#pragma once

// Clashes and missing requirements of the player's extra mods, and switching
// one extra on or off.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/modrinth/mods_context.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

inline constexpr std::string_view kNotInstalledText = "Deze mod is niet geïnstalleerd";

// Texts joined with ", ".
std::string join_texts(const std::vector<std::string>& texts);

struct ModCompat {
  std::string project_id;
  std::vector<std::string> conflicts;  // sorted, without duplicates
  std::vector<std::string> requires_;  // sorted, without duplicates ("requires")
  bool ok = true;
  bool operator==(const ModCompat&) const = default;
  static const base::json::Table<ModCompat>& table();
};

// Whether a slug or key `text` names the mod `name`: equal ignoring ASCII
// case, or lower-cased it begins with `name` followed by "-".
bool matches_mod_name(std::string_view text, std::string_view name);

// Sorts by byte order; removes adjacent equal texts.
void sort_texts(std::vector<std::string>& texts);
void dedup_texts(std::vector<std::string>& texts);

// One record per listed mod (enabled or not, file order): the
// incompatible and required dependencies the mod site declares for its
// version (one request per mod; a failed request only drops that mod's
// declared dependencies) and the fixed tables of known clashes and needs,
// judged against the enabled extras and the server's mods (`managed_files`:
// their file names in manifest order). Never fails; blocks for the requests.
std::vector<ModCompat> check_mod_compat(const ModsContext& context,
                                        const std::vector<std::string>& managed_files);

// The page's form: [{"projectId","conflicts","requires","ok"}, ...].
base::json::Value mod_compat_json(const std::vector<ModCompat>& list);

// Sets the enabled flag of the first record with this project id and saves
// the extra-mods file; gives the updated list. Touches no jar: the next extras sync
// brings the mods folder in line. Error "Deze mod is niet geïnstalleerd" or
// the save's text.
base::Result<std::vector<extramods::InstalledMod>> set_mod_enabled(const paths::GameDir& game_dir,
                                                                   std::string_view project_id,
                                                                   bool enabled);

// The same for the first record with this slug; no such record is success.
base::Result<void> set_extra_enabled_by_slug(const paths::GameDir& game_dir, std::string_view slug,
                                             bool enabled);

// Switching on is refused while the mod has a conflict ("Kan niet aan:
// conflict met {conflicts}"); missing requirements never block. The caller
// holds the mods lock.
base::Result<std::vector<extramods::InstalledMod>> toggle_mod(
    const ModsContext& context, const std::vector<std::string>& managed_files,
    std::string_view project_id, bool enabled);

}  // namespace modrinth
