/*
 * Builds the mod site's search request and turns the reply into one page of hits. search_mods
 * sends the pairs from mod_search_query, loads the installed project ids once, maps each raw hit
 * with mod_search_hit, then drops repeated projects and lowers the total to match. Members missing
 * from a hit become empty, zero or null values, so one poor hit does not fail the page.
 */
#include "launcher/src/modrinth/mod_search.h"

#include <algorithm>
#include <array>

#include "base/result/result.h"
#include "launcher/src/config/mod_policy.h"
#include "launcher/src/extramods/extra_mods.h"

namespace modrinth {

namespace json = base::json;

namespace {

// Loader names say nothing the Fabric-only search has not said already.
constexpr std::array<std::string_view, 4> kLoaderCategories{"fabric", "forge", "quilt", "neoforge"};

std::vector<std::string> hit_categories(const json::Value& hit) {
  std::vector<std::string> out;
  const json::Value* list = nullptr;
  // An array under display_categories wins even when it is empty; categories is read only when the
  // first key is absent or holds something else.
  for (std::string_view key : {"display_categories", "categories"}) {
    auto it = hit.find(key);
    if (it != hit.end() && it->is_array()) {
      list = &*it;
      break;
    }
  }
  if (!list) return out;
  for (const auto& c : *list) {
    if (!c.is_string()) continue;
    const auto& name = c.get_ref<const std::string&>();
    // The match is exact in case: fabric, utility, Fabric, 3, quilt gives utility, Fabric.
    if (std::ranges::find(kLoaderCategories, name) != kLoaderCategories.end()) continue;
    out.push_back(name);
  }
  // The page draws a hit's categories keyed by name.
  lists::drop_repeats(out, [](const std::string& name) { return name; });
  return out;
}

// Compares whole strings, so "1.21.1 " with a trailing space does not count as 1.21.1. A hit
// without a versions array is not available.
bool has_game_version(const json::Value& hit, const std::string& version) {
  auto it = hit.find("versions");
  if (it == hit.end() || !it->is_array()) return false;
  return std::ranges::any_of(*it,
                             [&](const json::Value& v) { return v.is_string() && v == version; });
}

}  // namespace

// The site wants a match in every group, and one entry of a group is enough. That is why the two
// client_side values share a group while the category gets its own.
std::vector<std::vector<std::string>> mod_search_facets(std::string_view category) {
  std::vector<std::vector<std::string>> groups{
      {"project_type:mod"},
      {"categories:fabric"},
      {"client_side:required", "client_side:optional"},
  };
  if (!category.empty()) groups.push_back({"categories:" + std::string(category)});
  return groups;
}

// The offset counts hits, not pages: the third page of 30 starts at 60. Only a truly empty query
// is ordered by downloads; a single space already asks for relevance.
Query mod_search_query(std::string_view query, std::string_view category, std::uint32_t offset) {
  return {
      {"query", std::string(query)},
      {"facets", search_facets_json(mod_search_facets(category))},
      {"limit", std::to_string(kSearchPageSize)},
      {"offset", std::to_string(offset)},
      {"index", query.empty() ? "downloads" : "relevance"},
  };
}

const json::Table<ModHit>& ModHit::table() {
  static const json::Table<ModHit> table{
      "ModHit",
      {json::field("projectId", &ModHit::project_id), json::field("slug", &ModHit::slug),
       json::field("title", &ModHit::title), json::field("author", &ModHit::author),
       json::field("description", &ModHit::description),
       json::field("downloads", &ModHit::downloads), json::field("iconUrl", &ModHit::icon_url),
       json::field("categories", &ModHit::categories), json::field("available", &ModHit::available),
       json::field("latestVersion", &ModHit::latest_version),
       json::field("blocked", &ModHit::blocked), json::field("installed", &ModHit::installed)}};
  return table;
}

const json::Table<ModSearchPage>& ModSearchPage::table() {
  static const json::Table<ModSearchPage> table{
      "ModSearchPage",
      {json::field("hits", &ModSearchPage::hits, json::list(json::record(ModHit::table()))),
       json::field("total", &ModSearchPage::total)}};
  return table;
}

ModHit mod_search_hit(const ModsContext& context, const json::Value& hit,
                      const std::set<std::string>& installed_ids) {
  // A hit that is no object is read as an empty one and still gives a ModHit.
  const json::Value& h = object_or_empty(hit);
  ModHit out;
  out.project_id = json::text_member(h, "project_id").value_or("");
  out.slug = json::text_member(h, "slug").value_or("");
  out.title = json::text_member(h, "title").value_or("");
  out.author = json::text_member(h, "author").value_or("");
  out.description = json::text_member(h, "description").value_or("");
  out.downloads = count_or_zero(h, "downloads");
  out.icon_url = non_empty_text(h, "icon_url");
  out.categories = hit_categories(h);
  out.available = has_game_version(h, context.config.minecraft_version);
  out.latest_version = json::text_member(h, "latest_version");
  // Reads the slug, id and title set above, so it must come after them.
  out.blocked =
      config::check_mod_policy(context.config.mod_policy, out.slug, out.project_id, out.title);
  // Disabled extra mods count as installed too, since the ids are collected without looking at the
  // enabled flag.
  out.installed =
      installed_ids.contains(out.project_id) || context.managed_ids.contains(out.project_id);
  return out;
}

base::Result<ModSearchPage> search_mods(const ModsContext& context, std::string_view query,
                                        std::string_view category, std::uint32_t offset) {
  TM_ASSIGN_OR_RETURN(auto reply,
                      modrinth_get(context, "/search", mod_search_query(query, category, offset)));

  std::set<std::string> installed_ids;
  for (const auto& m : extramods::load_extra_mods(context.game_dir).mods)
    installed_ids.insert(m.project_id);

  ModSearchPage page;
  for (const auto& hit : search_hits(reply)) {
    page.hits.push_back(mod_search_hit(context, hit, installed_ids));
  }
  // Taken before the repeats go, because the difference is what the total must lose.
  const std::size_t listed = page.hits.size();
  drop_repeated_projects(page.hits);
  // The site counted each repeat it listed; the page never shows them.
  const std::uint64_t dropped = listed - page.hits.size();
  const std::uint64_t counted = count_or_zero(reply, "total_hits");
  // With two repeats dropped, a count of 40 becomes 38, and a count of 1 becomes 0 instead of
  // wrapping around below zero.
  page.total = counted > dropped ? counted - dropped : 0;
  return page;
}

}  // namespace modrinth
