#include "launcher/src/modrinth/mod_search.h"

#include <algorithm>
#include <array>

#include "base/result/result.h"
#include "launcher/src/config/mod_policy.h"
#include "launcher/src/modrinth/registry/extra_mods.h"

namespace modrinth {

namespace json = base::json;

namespace {

// Loader names say nothing the Fabric-only search has not said already.
constexpr std::array<std::string_view, 4> kLoaderCategories{"fabric", "forge", "quilt", "neoforge"};

json::Value hit_categories(const json::Value& hit) {
  json::Value out = json::Value::array();
  const json::Value* list = nullptr;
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
    if (std::ranges::find(kLoaderCategories, c.get_ref<const std::string&>()) !=
        kLoaderCategories.end()) {
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool has_game_version(const json::Value& hit, const std::string& version) {
  auto it = hit.find("versions");
  if (it == hit.end() || !it->is_array()) return false;
  return std::ranges::any_of(*it,
                             [&](const json::Value& v) { return v.is_string() && v == version; });
}

}  // namespace

std::vector<std::vector<std::string>> mod_search_facets(std::string_view category) {
  std::vector<std::vector<std::string>> groups{
      {"project_type:mod"},
      {"categories:fabric"},
      {"client_side:required", "client_side:optional"},
  };
  if (!category.empty()) groups.push_back({"categories:" + std::string(category)});
  return groups;
}

Query mod_search_query(std::string_view query, std::string_view category, std::uint32_t offset) {
  return {
      {"query", std::string(query)},
      {"facets", search_facets_json(mod_search_facets(category))},
      {"limit", std::string(kSearchPageSize)},
      {"offset", std::to_string(offset)},
      {"index", query.empty() ? "downloads" : "relevance"},
  };
}

json::Value mod_search_hit(const ModsContext& context, const json::Value& hit,
                           const std::set<std::string>& installed_ids) {
  const json::Value& h = object_or_empty(hit);
  const std::string project_id = json::text_member(h, "project_id").value_or("");
  const std::string slug = json::text_member(h, "slug").value_or("");
  const std::string title = json::text_member(h, "title").value_or("");
  json::Value latest = nullptr;
  if (auto it = h.find("latest_version"); it != h.end() && it->is_string()) latest = *it;
  json::Value blocked = nullptr;
  if (auto refusal = config::check_mod_policy(context.config.mod_policy, slug, project_id, title)) {
    blocked = *refusal;
  }
  json::Value out = json::Value::object();
  out["projectId"] = project_id;
  out["slug"] = slug;
  out["title"] = title;
  out["author"] = json::text_member(h, "author").value_or("");
  out["description"] = json::text_member(h, "description").value_or("");
  out["downloads"] = count_or_zero(h, "downloads");
  out["iconUrl"] = non_empty_text_or_null(h, "icon_url");
  out["categories"] = hit_categories(h);
  out["available"] = has_game_version(h, context.config.minecraft_version);
  out["latestVersion"] = std::move(latest);
  out["blocked"] = std::move(blocked);
  out["installed"] = installed_ids.contains(project_id) || context.managed_ids.contains(project_id);
  return out;
}

base::Result<json::Value> search_mods(const ModsContext& context, std::string_view query,
                                      std::string_view category, std::uint32_t offset) {
  auto reply = modrinth_get(context, "/search", mod_search_query(query, category, offset));
  TM_RETURN_IF_ERROR(reply);

  std::set<std::string> installed_ids;
  for (const auto& m : load_extra_mods(context.game_dir).mods) installed_ids.insert(m.project_id);

  json::Value hits = json::Value::array();
  for (const auto& hit : search_hits(*reply)) {
    hits.push_back(mod_search_hit(context, hit, installed_ids));
  }
  json::Value out = json::Value::object();
  out["hits"] = std::move(hits);
  out["total"] = count_or_zero(*reply, "total_hits");
  return out;
}

}  // namespace modrinth
