/*
 * Searches the mod site for shader packs and puts a chosen one in place for the game. A search
 * turns each hit of one reply into a row, marked from the names in shaderpacks, the extra-mods
 * file and Iris's settings. Choosing runs in a fixed order: Iris on, project and version looked
 * up, name and digest checked, pack on disk, and only then the choice recorded and Iris told. The
 * two halves meet in the extra-mods file and in the slug that begins each pack's file name, so a
 * change to either concerns both.
 */
#include "launcher/src/modrinth/shader_packs.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/files/files.h"
#include "base/files/path_below.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/modrinth/extras.h"
#include "launcher/src/modrinth/iris_properties.h"
#include "launcher/src/modrinth/mod_download.h"
#include "launcher/src/paths/paths.h"

namespace modrinth {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// The names in shaderpacks (files and folders), read leniently; none when
// the folder cannot be listed, or is no real folder.
std::vector<std::string> shader_pack_entries(const paths::GameDir& game_dir) {
  // A folder that cannot be read gives the same empty list as an empty one, so the search still
  // answers and shows its hits as not installed.
  std::vector<std::string> names;
  auto dir = base::open_folder(shader_packs_dir(game_dir));
  if (!dir) return names;
  auto listed = base::folder_names(dir->get());
  if (!listed) return names;
  for (const auto& name : *listed) names.push_back(base::utf8_lossy(name));
  return names;
}

std::optional<std::string> gallery_url(const json::Value& hit) {
  if (auto featured = json::text_member(hit, "featured_gallery")) return featured;
  // The checks run from left to right, so the first element is read only from an array that has
  // one.
  if (auto it = hit.find("gallery");
      it != hit.end() && it->is_array() && !it->empty() && (*it)[0].is_string()) {
    return (*it)[0].get<std::string>();
  }
  return std::nullopt;
}

// Also the answer when the site states no SHA-512: a pack that cannot be checked is refused like
// one that fails the check.
constexpr std::string_view kDigestMismatchText = "SHA-512 van het shaderpack klopt niet";

// The version of the pack to use: the Iris version for the game version,
// else the first Iris version of any game version.
base::Result<json::Value> iris_version(const ModsContext& context, const std::string& project_id) {
  // A failed lookup ends here; the wider request below is made only when the lookup worked and
  // found nothing.
  TM_ASSIGN_OR_RETURN(auto version, resolve_mod_version(context, project_id, {"iris"}));
  if (version) return std::move(*version);
  // Without a game version in the request, the site's order decides: an alpha listed before a
  // release is taken, as the version types are not compared.
  TM_ASSIGN_OR_RETURN(auto any,
                      modrinth_get(context, "/project/" + path_segment(project_id) + "/version",
                                   {{"loaders", R"(["iris"])"}}));
  if (any.is_array() && !any.empty()) return any[0];
  return base::fail(base::Error(base::ErrorKind::not_found, "Dit shaderpack heeft geen Iris-versie")
                        .from(base::Service::mods));
}

// Something else under the pack's name in shaderpacks is replaced only when
// the launcher put it there: in a game folder it made, or as the pack it
// chose before. Otherwise it may be the player's own.
base::Result<void> may_take_name(const paths::GameDir& game_dir, int shader_packs,
                                 const std::string& name) {
  // Nothing there (or nothing we can see: the download then says why).
  if (!base::entry_status(shader_packs, name)) return {};
  // This compares shader_file, not shader_pack: clearing resets only shader_pack, so a pack that
  // was chosen and then cleared may still be replaced.
  if (gamedir::made_by_launcher(game_dir) ||
      extramods::load_extra_mods(game_dir).shader_file == name)
    return {};
  return base::fail(base::folder_refusal(
      base::ErrorKind::no_access,
      "In de map shaderpacks staat al een ander bestand met de naam " + base::utf8_lossy(name) +
          "; dat vervangt de launcher niet. Verwijder of hernoem het en kies het shaderpack "
          "opnieuw."));
}

// The record is saved first, and iris.properties stays untouched when that fails. The kept
// shader_file is passed on, so Iris's file still names the pack while shaders are off.
base::Result<void> clear_selection(const ModsContext& context) {
  extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  extra_mods.shader_pack.reset();
  if (auto saved = extramods::save_extra_mods(context.game_dir, extra_mods); !saved) return saved;
  return write_iris_properties(context.game_dir, extra_mods.shader_file, false);
}

}  // namespace

// A missing digest counts as different, so a pack that is absent or could not be read goes on to
// the name check and the download.
bool digest_differs(const std::optional<std::string>& digest, std::string_view expected) {
  return !digest || !base::equals_ignore_ascii_case(*digest, expected);
}

// A bad name, a missing digest or a foreign file under the name ends the call before the pack is
// fetched. The one checked name then serves as target, as shader_file and as the pack in
// iris.properties; these must stay equal.
base::Result<void> select_shader_pack(const ModsContext& context,
                                      const std::optional<std::string>& project_id) {
  if (!project_id) return clear_selection(context);
  const std::string& id = *project_id;

  // Comes before the pack is looked up, so Iris can end up on although the pack is then refused.
  if (!is_extra_enabled(context.game_dir, kIrisSlug)) {
    if (auto on = set_shaders_extras(context, true); !on) return on;
  }

  TM_ASSIGN_OR_RETURN(auto project, modrinth_get(context, "/project/" + path_segment(id)));
  // The caller may have given an id instead of a slug. The search recognises installed packs by
  // their slug, so the file name is built from the site's slug when there is one.
  const std::string slug = json::text_member(project, "slug").value_or(id);

  TM_ASSIGN_OR_RETURN(auto version, iris_version(context, id));
  auto file = primary_file(version);
  // The site's version record lacks what a download needs.
  auto unusable = [](std::string_view text) {
    return base::fail(
        base::Error(base::ErrorKind::server, std::string(text)).from(base::Service::mods));
  };
  if (!file) return unusable("Versie zonder bestand");
  auto file_name = json::text_member(*file, "filename");
  if (!file_name) return unusable("Geen bestandsnaam");
  const std::string name = shader_pack_name(slug, *file_name);
  // The slug comes from the mod site as well: the whole name must stay one
  // file name in shaderpacks and one line in iris.properties.
  if (!is_valid_shader_pack_name(name)) return unusable(kInvalidFileNameText);

  // Opened before the download, so a link in place of shaderpacks is refused before anything is
  // fetched; may_take_name then looks for the name in this same open folder.
  TM_ASSIGN_OR_RETURN(
      auto dir, base::open_folder(shader_packs_dir(context.game_dir), base::MakeFolders::yes));
  const base::PathBelow target = shader_packs_dir(context.game_dir) / name;
  const std::string expected = file_hash(*file, "sha512");
  // Refused even when a file of this name is there already: without a digest nothing shows that it
  // is this pack.
  if (expected.empty()) return unusable(kDigestMismatchText);
  // A pack on disk longer than the download may bring cannot be the one asked for.
  const std::uint64_t cap = file_size(*file).value_or(install::kUnstatedSizeCap);
  // Whose file it is matters only when the bytes differ. A pack the player put there with the
  // right digest is used as it is.
  if (digest_differs(extramods::file_sha512_hex(target, cap), expected)) {
    TM_RETURN_IF_ERROR(may_take_name(context.game_dir, dir.get(), name));
    auto downloaded =
        download_checked(context, json::text_member(*file, "url").value_or(""), target,
                         {.sha512 = expected,
                          .sha512_refusal = std::string(kDigestMismatchText),
                          .size = file_size(*file)});
    if (!downloaded) return downloaded;
  }

  // Loaded only now, because switching Iris on above changes the mods in the same file; saving a
  // copy read earlier would undo that.
  extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  // The search compares this with a hit's project_id, so a slug recorded here would not show as
  // selected.
  extra_mods.shader_pack = json::text_member(project, "id").value_or(id);
  extra_mods.shader_file = name;
  if (auto saved = extramods::save_extra_mods(context.game_dir, extra_mods); !saved) return saved;
  return write_iris_properties(context.game_dir, name, true);
}

base::PathBelow shader_packs_dir(const paths::GameDir& game_dir) {
  return game_dir.below("shaderpacks");
}

Query shader_search_query(const ModsContext& context, std::string_view query) {
  // Each condition is a group of its own, because the site wants every group met but only one
  // entry within a group. For 1.21.1 the last group is ["versions:1.21.1"].
  const std::string facets = search_facets_json({{"project_type:shader"},
                                                 {"categories:iris"},
                                                 {"versions:" + context.config.minecraft_version}});
  return {
      {"query", std::string(query)}, {"facets", facets}, {"limit", "24"}, {"index", "downloads"}};
}

// The comparison minds case, as the search's does: slug "abc" with "Abc-1.0.zip" gives
// "abc-Abc-1.0.zip".
std::string shader_pack_name(std::string_view slug, std::string_view file_name) {
  const std::string prefix = std::string(slug) + "-";
  if (file_name.starts_with(prefix)) return std::string(file_name);
  return prefix + std::string(file_name);
}

const json::Table<ShaderPackHit>& ShaderPackHit::table() {
  static const json::Table<ShaderPackHit> table{
      "ShaderPackHit",
      {json::field("projectId", &ShaderPackHit::project_id),
       json::field("slug", &ShaderPackHit::slug), json::field("title", &ShaderPackHit::title),
       json::field("author", &ShaderPackHit::author),
       json::field("downloads", &ShaderPackHit::downloads),
       json::field("description", &ShaderPackHit::description),
       json::field("iconUrl", &ShaderPackHit::icon_url),
       json::field("galleryUrl", &ShaderPackHit::gallery_url),
       json::field("available", &ShaderPackHit::available),
       json::field("installed", &ShaderPackHit::installed),
       json::field("selected", &ShaderPackHit::selected)}};
  return table;
}

base::Result<std::vector<ShaderPackHit>> search_shader_packs(const ModsContext& context,
                                                             std::string_view query) {
  TM_ASSIGN_OR_RETURN(auto reply,
                      modrinth_get(context, "/search", shader_search_query(context, query)));
  const extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);

  std::vector<ShaderPackHit> out;
  // A reply without a list of hits counts as nothing found, not as an error.
  const json::Value& hits = search_hits(reply);
  if (hits.empty()) return out;
  const std::vector<std::string> entries = shader_pack_entries(context.game_dir);
  for (const auto& element : hits) {
    const json::Value& hit = object_or_empty(element);
    ShaderPackHit h;
    h.project_id = json::text_member(hit, "project_id").value_or("");
    h.slug = json::text_member(hit, "slug").value_or("");
    h.title = json::text_member(hit, "title").value_or("");
    h.author = json::text_member(hit, "author").value_or("");
    // A count that is negative or not whole, such as -1 or 2.5, becomes 0.
    h.downloads = count_or_zero(hit, "downloads");
    h.description = json::text_member(hit, "description").value_or("");
    h.icon_url = non_empty_text(hit, "icon_url");
    h.gallery_url = gallery_url(hit);
    // The dash keeps slug "ab" from claiming "abc-1.0.zip".
    const std::string prefix = h.slug + "-";
    h.installed = std::ranges::any_of(
        entries, [&](const std::string& name) { return name.starts_with(prefix); });
    // With no pack chosen shader_pack holds nothing, which equals no id, not even the empty one of
    // a hit without project_id.
    h.selected = extra_mods.shader_pack == h.project_id && iris_shaders_enabled(context.game_dir);
    out.push_back(std::move(h));
  }
  drop_repeated_projects(out);
  return out;
}

}  // namespace modrinth
