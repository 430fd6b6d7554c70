#pragma once

// Every request to the mod site's API goes through modrinth_get.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/lists/lists.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/mods_context.h"

namespace modrinth {

using Query = std::vector<std::pair<std::string, std::string>>;

// A project id, slug or version id as one path segment: everything but ASCII
// letters, digits and "-._~" percent-encoded, so an id from outside cannot
// reach another path of the API.
std::string path_segment(std::string_view id);

// GET <api base><path>?<query> over the context's shared client (no headers
// or time limit of its own: the client's total limit holds; at most 8 MiB of
// reply: more is the client's "antwoord te groot"). The query pairs are
// form-encoded in order. Gives the parsed reply, or null for 404. Errors:
//   no answer (connect, send, time limit): "Modrinth niet bereikbaar: {client text}"
//   another status than 2xx and 404:       "Modrinth gaf {code} {reason phrase}"
//   2xx whose body breaks off or is no JSON: the client's text alone
base::Result<base::json::Value> modrinth_get(const ModsContext& context, std::string_view path,
                                             const Query& query = {});

// The version of a project for the configured game version and these
// loaders: the first "release" of the list, else its first entry; none when
// the list is empty, not a list, or the project does not exist. Errors are
// modrinth_get's.
base::Result<std::optional<base::json::Value>> resolve_mod_version(
    const ModsContext& context, std::string_view project_id,
    const std::vector<std::string>& loaders);

// The "facets" value of a search: the groups as a JSON array of arrays of
// strings, without spaces. The site joins the texts of a group with "or" and
// the groups with "and".
std::string search_facets_json(const std::vector<std::vector<std::string>>& groups);

// The "hits" list of a search reply; an empty list when the reply has none.
const base::json::Value& search_hits(const base::json::Value& reply);
// The value when it is an object, else an empty object: a hit that is not
// an object reads as one without members.
const base::json::Value& object_or_empty(const base::json::Value& value);

// Keeps the first hit of each project, by its id or, without one, its slug
// (the page's key for a hit): the site may list a project twice, and the
// page cannot draw a list in which one key stands twice.
template <class Hit>
void drop_repeated_projects(std::vector<Hit>& hits) {
  lists::drop_repeats(
      hits, [](const Hit& hit) { return hit.project_id.empty() ? hit.slug : hit.project_id; });
}

// Readers of the fields of a reply object; a missing field, a field of
// another type or a value that is not an object gives the stated default.
// The text under `key`; none when missing, not a text or empty.
std::optional<std::string> non_empty_text(const base::json::Value& object, std::string_view key);
// A non-negative whole number that fits 64 bits, else 0.
std::uint64_t count_or_zero(const base::json::Value& object, std::string_view key);

// The file of a version to download: the first object whose "primary" is
// true, else the first element; none when "files" is missing, not a list or
// empty.
std::optional<base::json::Value> primary_file(const base::json::Value& version);
// A file's digest under "hashes" ("sha512", "sha1"), else "".
std::string file_hash(const base::json::Value& file, std::string_view algorithm);
// The file's stated size in bytes; none when it states no whole number.
std::optional<std::uint64_t> file_size(const base::json::Value& file);

}  // namespace modrinth
