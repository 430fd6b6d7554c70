/*
 * Installs a mod project and, depth first, the projects its version requires. Each project is
 * looked up, checked against the managed ids, the mod policy and the registry, then resolved to a
 * version whose file is downloaded and verified. The registry is changed in memory during the
 * whole walk, and install_into_extras writes it back once, after everything succeeded. The visited
 * set and the depth bound end cycles and long chains. Errors are Dutch texts that travel up
 * unchanged and stop the walk.
 */
#include "launcher/src/modrinth/mods/mod_install.h"

#include "base/http/transfer.h"
#include "launcher/src/modrinth/mod_policy.h"
#include "launcher/src/modrinth/mods/modrinth_api.h"

namespace modrinth {

namespace json = base::json;

namespace {

// The text under `key` when the object has one there.
std::optional<std::string> text_at(const json::Value& object, std::string_view key) {
  // Replies can be null, as after a 404, or of another shape; they read as having no text. An
  // empty text does count as present here, so callers that need content check for it themselves.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The primary file of a version, else its first; none for an empty or
// missing list.
std::optional<json::Value> chosen_file(const json::Value& version) {
  // The version must be an object; install_mod_project checks that before it calls.
  auto files = version.find("files");
  if (files == version.end() || !files->is_array() || files->empty()) return std::nullopt;
  for (const auto& f : *files) {
    if (f.is_object()) {
      // The type is checked before the value is read, so a "primary" that is no boolean counts as
      // not primary.
      auto primary = f.find("primary");
      if (primary != f.end() && primary->is_boolean() && primary->get<bool>()) return f;
    }
  }
  // This element may be something other than an object. The caller then finds no "url" in it and
  // stops with "Geen download-url".
  return (*files)[0];
}

// Gives "" when the digest is missing or not a text. For SHA-1 that means download_mod_file leaves
// the check out.
std::string hash_of(const json::Value& file, std::string_view algorithm) {
  auto hashes = file.find("hashes");
  if (hashes == file.end()) return {};
  return text_at(*hashes, algorithm).value_or("");
}

// Streams the file into mods-extra under a temporary name; only bytes whose
// digests match get the real name.
std::expected<void, std::string> download_mod_file(const ModsContext& context,
                                                   const std::string& url,
                                                   const std::string& file_name,
                                                   const std::string& sha512,
                                                   const std::string& sha1) {
  http::HashValidator sha512_check(
      crypto::HashAlgorithm::Sha512, sha512, [&](std::string_view, std::string_view) {
        return "SHA-512 van " + file_name + " klopt niet; download geweigerd";
      });
  http::HashValidator sha1_check(
      crypto::HashAlgorithm::Sha1, sha1,
      [&](std::string_view, std::string_view) { return "SHA-1 van " + file_name + " klopt niet"; });
  // The options hold plain pointers to the validators, so both must outlive the transfer. SHA-512
  // is attached in every case, SHA-1 only when the site states one.
  http::TransferOptions options;
  options.validators.push_back(&sha512_check);
  if (!sha1.empty()) options.validators.push_back(&sha1_check);
  // Whatever body arrives is judged by its digests, an error page included.
  options.require_success = false;

  // The name comes from the site and becomes part of a path here, so the caller must have passed
  // it through is_valid_mod_file_name first.
  http::FileSink sink(extras_dir(context.game_dir) / file_name);
  if (auto opened = sink.open(); !opened) return std::unexpected(opened.error());
  auto done = http::transfer(context.download_client, http::Request::get(url), sink, options);
  // A failed transfer or digest returns before commit, so the file never gets its real name.
  if (!done) return std::unexpected(done.error().text);
  return sink.commit();
}

// The project a dependency names: its project_id, or the project of its
// version_id; none when it names nothing usable.
std::expected<std::optional<std::string>, std::string> dependency_project(
    const ModsContext& context, const json::Value& dependency) {
  // A text under project_id decides alone: when it is empty the dependency is skipped, and
  // version_id is not tried. A null or missing project_id leads on to version_id.
  if (auto it = dependency.find("project_id"); it != dependency.end() && it->is_string()) {
    std::string id = it->get<std::string>();
    if (id.empty()) return std::optional<std::string>();
    return std::optional(std::move(id));
  }
  auto version_id = text_at(dependency, "version_id");
  if (!version_id) return std::optional<std::string>();
  // A version names its project only in its own reply, so this costs one more request. A 404 gives
  // null, in which text_at finds nothing, and the dependency is skipped; other failures are passed
  // on.
  auto version = modrinth_get(context, "/version/" + path_segment(*version_id));
  if (!version) return std::unexpected(version.error());
  auto id = text_at(*version, "project_id");
  if (!id || id->empty()) return std::optional<std::string>();
  return id;
}

}  // namespace

// `parent` is the title of the mod that needs this one, or none for the mod the user asked for; it
// decides the wording of a refusal, requiredBy and the recorded source. `requested_id` may be an
// id or a slug. On an error the registry may already hold entries from this walk, so the caller
// must not save it.
std::expected<void, std::string> install_mod_project(const std::optional<std::string>& parent,
                                                     std::set<std::string>& visited,
                                                     const std::string& requested_id,
                                                     const ModsContext& context, Registry& registry,
                                                     std::string_view source, unsigned depth) {
  // A branch beyond the bound ends quietly: nothing is installed for it and the walk goes on as if
  // it had succeeded.
  if (depth > kMaxDependencyDepth) return {};
  // Marked before any request, so a cycle such as A needs B, B needs A stops when A comes round
  // again.
  if (!visited.insert(requested_id).second) return {};

  auto project = modrinth_get(context, "/project/" + path_segment(requested_id));
  if (!project) return std::unexpected(project.error());
  if (project->is_null()) {
    return std::unexpected("Project " + requested_id + " bestaat niet op Modrinth");
  }
  // From here on the site's own id is used, so a project asked for by slug is matched with managed
  // ids and registry entries under one key. The requested id stands in for fields the reply lacks.
  const std::string project_id = text_at(*project, "id").value_or(requested_id);
  const std::string slug = text_at(*project, "slug").value_or(requested_id);
  const std::string title = text_at(*project, "title").value_or(requested_id);

  // Managed mods satisfy a dependency without an entry in this registry. This comes before the
  // policy check, so the policy does not apply to them.
  if (context.managed_ids.contains(project_id)) return {};

  // Checked before the registry, so a refused project gives an error even when it is already
  // installed. For a dependency the text first says which mod needs it.
  if (auto refusal = check_mod_policy(context.config.modPolicy, slug, project_id, title)) {
    if (!parent) return std::unexpected(*refusal);
    return std::unexpected(*parent + " heeft " + title + " nodig. " + *refusal);
  }

  // Already installed: no version is resolved, nothing is downloaded and its dependencies are not
  // walked. The entry only gains the new parent, once, and is switched on again because something
  // needs it now. The pointer leads into registry.mods, so it must not be used after an entry is
  // added.
  if (InstalledMod* existing = find_mod_by_project(registry.mods, project_id)) {
    if (parent && std::find(existing->requiredBy.begin(), existing->requiredBy.end(), *parent) ==
                      existing->requiredBy.end()) {
      existing->requiredBy.push_back(*parent);
    }
    existing->enabled = true;
    return {};
  }

  auto version = resolve_mod_version(context, project_id, {"fabric"});
  if (!version) return std::unexpected(version.error());
  if (!*version) {
    return std::unexpected(title + " heeft (nog) geen Fabric-versie voor Minecraft " +
                           context.config.minecraftVersion);
  }
  // Refers into `version`, which therefore has to live until the dependency loop at the end is
  // done.
  const json::Value& chosen = **version;
  auto file = chosen.is_object() ? chosen_file(chosen) : std::nullopt;
  if (!file) return std::unexpected("Versie zonder bestand");
  auto url = text_at(*file, "url");
  if (!url) return std::unexpected("Geen download-url");
  auto file_name = text_at(*file, "filename");
  if (!file_name) return std::unexpected("Geen bestandsnaam");
  if (!is_valid_mod_file_name(*file_name)) return std::unexpected("Ongeldige bestandsnaam");
  const std::string sha512 = hash_of(*file, "sha512");
  const std::string sha1 = hash_of(*file, "sha1");

  if (auto downloaded = download_mod_file(context, *url, *file_name, sha512, sha1); !downloaded) {
    return std::unexpected(downloaded.error());
  }

  // Added only after the file is in place, and before the dependencies are walked, so a dependency
  // that leads back here under another id finds this entry instead of downloading again.
  registry.mods.push_back(InstalledMod{
      .projectId = project_id,
      .slug = slug,
      .title = title,
      .versionId = text_at(chosen, "id").value_or(""),
      .versionNumber = text_at(chosen, "version_number").value_or(""),
      .fileName = *file_name,
      .sha512 = sha512,
      .sha1 = sha1,
      .enabled = true,
      .iconUrl = text_at(*project, "icon_url"),
      .requiredBy = parent ? std::vector<std::string>{*parent} : std::vector<std::string>{},
      .source = parent ? std::string(kSourceDependency) : std::string(source),
  });

  auto dependencies = chosen.find("dependencies");
  if (dependencies == chosen.end() || !dependencies->is_array()) return {};
  for (const auto& dependency : *dependencies) {
    // A missing dependency_type compares unequal to "required" too, so optional, incompatible and
    // untyped entries are all skipped.
    if (!dependency.is_object() || text_at(dependency, "dependency_type") != "required") continue;
    auto id = dependency_project(context, dependency);
    if (!id) return std::unexpected(id.error());
    if (!*id) continue;
    // The title goes down as the new parent: if A requires B, B's entry gets requiredBy with A's
    // title and the dependency source, whatever `source` says.
    auto installed =
        install_mod_project(title, visited, **id, context, registry, source, depth + 1);
    if (!installed) return installed;
  }
  return {};
}

// Loads the registry, walks the tree and saves once. When any project fails, the save is skipped
// and the stored registry stays as it was loaded.
std::expected<std::vector<InstalledMod>, std::string> install_into_extras(
    const ModsContext& context, std::string_view project_id, std::string_view source) {
  Registry registry = load_extra_mods(context.game_dir);
  std::set<std::string> visited;
  auto installed = install_mod_project(std::nullopt, visited, std::string(project_id), context,
                                       registry, source, 0);
  if (!installed) return std::unexpected(installed.error());
  if (auto saved = save_extra_mods(context.game_dir, registry); !saved) {
    return std::unexpected(saved.error());
  }
  // The move is needed: a member of a local is not moved on return by itself, so without it the
  // whole list would be copied.
  return std::move(registry.mods);
}

}  // namespace modrinth
