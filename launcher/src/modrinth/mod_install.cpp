/*
 * Installs a mod and, depth first, the mods it requires, from the mod site into mods-extra.
 * install_into_extras loads the records and passes them by reference to install_mod_project, which
 * settles one project, appends its record and calls itself for the required dependencies. Jars
 * reach the disk during the walk, but the records are saved once, after the whole walk succeeded.
 * The steps share the record list and the set of visited ids. A record is appended before its
 * dependencies are walked, so a cycle that comes back under another name of the project still
 * finds it.
 */
#include "launcher/src/modrinth/mod_install.h"

#include "base/result/result.h"
#include "launcher/src/config/mod_policy.h"
#include "launcher/src/modrinth/mod_download.h"
#include "launcher/src/modrinth/modrinth_api.h"

namespace modrinth {

namespace json = base::json;

namespace {

// The project a dependency names: its project_id, or the project of its
// version_id; none when it names nothing usable.
base::Result<std::optional<std::string>> dependency_project(const ModsContext& context,
                                                            const json::Value& dependency) {
  // A null or non-text project_id falls through to version_id; an empty one ends the search, even
  // when a version_id is there.
  if (auto it = dependency.find("project_id"); it != dependency.end() && it->is_string()) {
    std::string id = it->get<std::string>();
    if (id.empty()) return std::optional<std::string>();
    return std::optional(std::move(id));
  }
  auto version_id = json::text_member(dependency, "version_id");
  if (!version_id) return std::optional<std::string>();
  TM_ASSIGN_OR_RETURN(auto version, modrinth_get(context, "/version/" + path_segment(*version_id)));
  auto id = json::text_member(version, "project_id");
  if (!id || id->empty()) return std::optional<std::string>();
  return id;
}

}  // namespace

base::Result<void> install_mod_project(const std::optional<std::string>& parent,
                                       std::set<std::string>& visited,
                                       const std::string& requested_id, const ModsContext& context,
                                       extramods::ExtraMods& extra_mods, std::string_view source,
                                       unsigned depth) {
  // The mod asked for has depth 0, so levels 0 to 8 install; depth 9 returns success before any
  // request.
  if (depth > kMaxDependencyDepth) return {};
  // Keyed by the id as requested, before the site is asked: a repeat costs no request and leaves
  // the record's requiredBy as it is.
  if (!visited.insert(requested_id).second) return {};

  TM_ASSIGN_OR_RETURN(auto project,
                      modrinth_get(context, "/project/" + path_segment(requested_id)));
  if (project.is_null()) {
    return base::fail(base::Error(base::ErrorKind::not_found,
                                  "Project " + requested_id + " bestaat niet op Modrinth")
                          .from(base::Service::mods));
  }
  // A request may carry the slug; the checks below need the site's own id, or two names of one
  // project could give two records.
  const std::string project_id = json::text_member(project, "id").value_or(requested_id);
  const std::string slug = json::text_member(project, "slug").value_or(requested_id);
  const std::string title = json::text_member(project, "title").value_or(requested_id);

  // Comes before the policy: what the server delivers is neither refused nor recorded, and its
  // dependencies are not walked.
  if (context.managed_ids.contains(project_id)) return {};

  // Comes before the look for an installed record, so a refused mod that is already there is not
  // switched back on.
  if (auto refusal = config::check_mod_policy(context.config.mod_policy, slug, project_id, title)) {
    if (!parent) return base::fail(base::ErrorKind::refused, *refusal);
    return base::fail(base::ErrorKind::refused,
                      *parent + " heeft " + title + " nodig. " + *refusal);
  }

  if (extramods::InstalledMod* existing =
          extramods::find_mod_by_project(extra_mods.mods, project_id)) {
    if (parent && std::find(existing->required_by.begin(), existing->required_by.end(), *parent) ==
                      existing->required_by.end()) {
      existing->required_by.push_back(*parent);
    }
    // Also for a mod that was switched off. Its source stays as recorded, and its dependencies are
    // not walked.
    existing->enabled = true;
    return {};
  }

  TM_ASSIGN_OR_RETURN(auto version, resolve_mod_version(context, project_id, {"fabric"}));
  if (!version) {
    return base::fail(base::Error(base::ErrorKind::not_found,
                                  title + " heeft (nog) geen Fabric-versie voor Minecraft " +
                                      context.config.minecraft_version)
                          .from(base::Service::mods));
  }
  // Refers into `version`, which has to live until the dependencies below are read.
  const json::Value& chosen = *version;
  auto file = chosen.is_object() ? primary_file(chosen) : std::nullopt;
  // The site's version record lacks what a download needs.
  auto unusable = [](const char* text) {
    return base::fail(base::Error(base::ErrorKind::server, text).from(base::Service::mods));
  };
  if (!file) return unusable("Versie zonder bestand");
  auto url = json::text_member(*file, "url");
  if (!url) return unusable("Geen download-url");
  auto file_name = json::text_member(*file, "filename");
  if (!file_name) return unusable("Geen bestandsnaam");
  // The name comes from the site and becomes part of a path, so it is judged before it is joined
  // to the folder.
  if (!extramods::is_valid_mod_file_name(*file_name)) return unusable("Ongeldige bestandsnaam");
  // A missing SHA-512 comes back empty and makes download_checked refuse the file; an empty SHA-1
  // is just not checked.
  const std::string sha512 = file_hash(*file, "sha512");
  const std::string sha1 = file_hash(*file, "sha1");

  if (auto downloaded = download_checked(
          context, *url, extramods::extras_dir(context.game_dir) / *file_name,
          {.sha512 = sha512,
           .sha512_refusal = "SHA-512 van " + *file_name + " klopt niet; download geweigerd",
           .sha1 = sha1,
           .sha1_refusal = "SHA-1 van " + *file_name + " klopt niet",
           .size = file_size(*file)});
      !downloaded) {
    return base::fail(downloaded);
  }

  extra_mods.mods.push_back(extramods::InstalledMod{
      .project_id = project_id,
      .slug = slug,
      .title = title,
      .version_id = json::text_member(chosen, "id").value_or(""),
      .version_number = json::text_member(chosen, "version_number").value_or(""),
      .file_name = *file_name,
      .sha512 = sha512,
      .sha1 = sha1,
      .enabled = true,
      .icon_url = json::text_member(project, "icon_url"),
      .required_by = parent ? std::vector<std::string>{*parent} : std::vector<std::string>{},
      .source = parent ? std::string(extramods::kSourceDependency) : std::string(source),
  });

  auto dependencies = chosen.find("dependencies");
  if (dependencies == chosen.end() || !dependencies->is_array()) return {};
  for (const auto& dependency : *dependencies) {
    if (!dependency.is_object() || json::text_member(dependency, "dependency_type") != "required")
      continue;
    TM_ASSIGN_OR_RETURN(auto id, dependency_project(context, dependency));
    if (!id) continue;
    // `title` makes this mod the parent, so requiredBy names the direct requirer, not the mod
    // first asked for.
    auto installed =
        install_mod_project(title, visited, *id, context, extra_mods, source, depth + 1);
    if (!installed) return installed;
  }
  return {};
}

base::Result<std::vector<extramods::InstalledMod>> install_into_extras(const ModsContext& context,
                                                                       std::string_view project_id,
                                                                       std::string_view source) {
  extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  std::set<std::string> visited;
  TM_RETURN_IF_ERROR(install_mod_project(std::nullopt, visited, std::string(project_id), context,
                                         extra_mods, source, 0));
  if (auto saved = extramods::save_extra_mods(context.game_dir, extra_mods); !saved) {
    return base::fail(saved);
  }
  // A member is not moved implicitly on return; without std::move the list would be copied.
  return std::move(extra_mods.mods);
}

}  // namespace modrinth
