/*
 * Searches the mod site for shader packs and describes each hit for the page, combined with what
 * is on disk. The query asks for Iris shaders for the configured game version. A hit counts as
 * installed when an entry in shaderpacks starts with its slug and a hyphen, the form
 * shader_pack_name gives to file names. It counts as selected when the registry names it and Iris
 * has shaders switched on.
 */
#include "launcher/src/modrinth/mods/shader_packs.h"

#include <algorithm>
#include <system_error>

#include "base/text/text.h"
#include "launcher/src/modrinth/mods/iris_properties.h"
#include "launcher/src/modrinth/registry/extra_mods.h"

namespace modrinth {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// The names in shaderpacks (files and folders), read leniently; none when
// the folder cannot be listed.
std::vector<std::string> shader_pack_entries(const fs::path& game_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a missing folder gives an empty list instead of an exception. If listing
  // fails halfway, the names read so far are kept.
  fs::directory_iterator it(shader_packs_dir(game_dir), ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(base::utf8_lossy(it->path().filename().native()));
  }
  return names;
}

// A text in featured_gallery wins even when it is empty; only without one is the first gallery
// entry used. Otherwise the result is JSON null.
json::Value gallery_url(const json::Value& hit) {
  if (auto it = hit.find("featured_gallery"); it != hit.end() && it->is_string()) return *it;
  if (auto it = hit.find("gallery");
      it != hit.end() && it->is_array() && !it->empty() && (*it)[0].is_string()) {
    return (*it)[0];
  }
  return nullptr;
}

}  // namespace

fs::path shader_packs_dir(const fs::path& game_dir) { return game_dir / "shaderpacks"; }

Query shader_search_query(const ModsContext& context, std::string_view query) {
  // Three groups of one text each, so a hit must meet all of them: shader, Iris and, for example,
  // "versions:1.21.1".
  const std::string facets = search_facets_json({{"project_type:shader"},
                                                 {"categories:iris"},
                                                 {"versions:" + context.config.minecraftVersion}});
  return {
      {"query", std::string(query)}, {"facets", facets}, {"limit", "24"}, {"index", "downloads"}};
}

// For slug "abc", "abc-1.0.zip" stays as it is, while "Abc-1.0.zip" becomes "abc-Abc-1.0.zip",
// because the comparison is case-sensitive. search_shader_packs relies on this prefix.
std::string shader_pack_name(std::string_view slug, std::string_view file_name) {
  const std::string prefix = std::string(slug) + "-";
  if (file_name.starts_with(prefix)) return std::string(file_name);
  return prefix + std::string(file_name);
}

std::expected<json::Value, std::string> search_shader_packs(const ModsContext& context,
                                                            std::string_view query) {
  auto reply = modrinth_get(context, "/search", shader_search_query(context, query));
  if (!reply) return std::unexpected(reply.error());
  const Registry registry = load_extra_mods(context.game_dir);

  json::Value out = json::Value::array();
  if (!reply->is_object()) return out;
  auto hits = reply->find("hits");
  if (hits == reply->end() || !hits->is_array()) return out;
  const std::vector<std::string> entries = shader_pack_entries(context.game_dir);
  // A lasting empty object, so that `hit` can be a reference in both cases without copying the
  // element.
  static const json::Value kNoMembers = json::Value::object();
  for (const auto& element : *hits) {
    const json::Value& hit = element.is_object() ? element : kNoMembers;
    const std::string project_id = text_or_empty(hit, "project_id");
    const std::string slug = text_or_empty(hit, "slug");
    // The hyphen keeps slug "ab" from matching "abc-1.0.zip".
    const std::string prefix = slug + "-";
    json::Value h = json::Value::object();
    h["projectId"] = project_id;
    h["slug"] = slug;
    h["title"] = text_or_empty(hit, "title");
    h["author"] = text_or_empty(hit, "author");
    h["downloads"] = count_or_zero(hit, "downloads");
    h["description"] = text_or_empty(hit, "description");
    h["iconUrl"] = non_empty_text_or_null(hit, "icon_url");
    h["galleryUrl"] = gallery_url(hit);
    h["available"] = true;
    h["installed"] = std::ranges::any_of(
        entries, [&](const std::string& name) { return name.starts_with(prefix); });
    // Iris's settings are consulted only for the hit whose id the registry holds.
    h["selected"] = registry.shaderPack == project_id && iris_shaders_enabled(context.game_dir);
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace modrinth
