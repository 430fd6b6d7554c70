#pragma once

// The mod browser's search: one page of client-usable Fabric mods from the
// mod site, each hit marked with what the launcher knows of it.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/modrinth_api.h"
#include "launcher/src/modrinth/mods_context.h"

namespace modrinth {

// Hits per page.
inline constexpr std::uint32_t kSearchPageSize = 30;

// The facet groups: mods, Fabric, usable on the client, and the category
// when one is given.
std::vector<std::vector<std::string>> mod_search_facets(std::string_view category);

// The query pairs of one search page.
Query mod_search_query(std::string_view query, std::string_view category, std::uint32_t offset);

// One hit as the page sees it.
struct ModHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string author;
  std::string description;
  std::uint64_t downloads = 0;
  std::optional<std::string> icon_url;
  std::vector<std::string> categories;
  bool available = false;  // has a version for the game version
  std::optional<std::string> latest_version;
  std::optional<std::string> blocked;  // the mod policy's refusal
  bool installed = false;
  static const base::json::Table<ModHit>& table();
};

// One page of hits and the site's total, less the repeats dropped from this
// page.
struct ModSearchPage {
  std::vector<ModHit> hits;
  std::uint64_t total = 0;
  static const base::json::Table<ModSearchPage>& table();
};

// One hit: `installed_ids` are the extra-mods file's project ids; the context gives
// the game version, the policy and the server's ids.
ModHit mod_search_hit(const ModsContext& context, const base::json::Value& hit,
                      const std::set<std::string>& installed_ids);

// Searches the mod site and answers one page. A reply
// without a hits list (a 404 too) gives no hits. Errors are modrinth_get's.
// Blocks for the request.
base::Result<ModSearchPage> search_mods(const ModsContext& context, std::string_view query,
                                        std::string_view category, std::uint32_t offset);

}  // namespace modrinth
