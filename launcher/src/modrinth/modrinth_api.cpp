/*
 * Fetches JSON from the mod site and reads it without trusting its shape. modrinth_get sends the
 * request and sorts the outcome into a value, a null for a 404, or an error. resolve_mod_version
 * builds on it to pick one version of a project. The small readers after it give an empty, zero or
 * absent result when a member is missing or of the wrong type.
 */
#include "launcher/src/modrinth/modrinth_api.h"

#include "base/result/result.h"

namespace modrinth {

namespace json = base::json;

std::string path_segment(std::string_view id) { return http::percent_encode(id); }

namespace {

// A search page or a project's version list is some hundred kB; a reply
// beyond this is no reply of the mod site's.
constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;  // 8 MiB

}  // namespace

base::Result<json::Value> modrinth_get(const ModsContext& context, std::string_view path,
                                       const Query& query) {
  const std::string url = http::with_query(context.api_base + std::string(path), query);
  // Keeps the reply's head even when the body fails, so the status can be judged first.
  auto sent = http::send_keeping_head(
      context.client,
      http::Request::get(url).max_body(kMaxReplyBytes).for_service(base::Service::mods));
  // The head of the final reply, when one arrived (also if its body failed).
  const http::ResponseHead* head = nullptr;
  if (sent) {
    head = &*sent;
  } else if (sent.error().head) {
    head = &*sent.error().head;
  }
  // Tested before the transfer error, so a 404 with a broken body still means not found.
  if (head && head->status == 404) return json::Value(nullptr);
  if (head && !head->success()) {
    // Not every status need map to an error of its own; the rest count as server errors.
    const auto status = http::error_for_status(*head);
    return base::fail(base::Error(status ? status->kind() : base::ErrorKind::server,
                                  "Modrinth gaf " + head->status_text())
                          .from(base::Service::mods));
  }
  if (!sent) {
    const base::Error error(sent.error().error);
    // Without a head no reply arrived, hence the lead. With one, the site did answer and only the
    // body failed.
    if (!head) return base::fail(error.with_lead("Modrinth niet bereikbaar: "));
    return base::fail(error);
  }
  // A key that the site repeats takes its last value and does not fail the reply.
  auto value =
      json::parse(sent->body, json::ParseOptions{.duplicates = json::Duplicates::last_wins});
  if (!value) return base::fail(base::Error(http::decode_error(*sent)));
  return std::move(*value);
}

base::Result<std::optional<json::Value>> resolve_mod_version(
    const ModsContext& context, std::string_view project_id,
    const std::vector<std::string>& loaders) {
  json::Value loader_list = json::Value::array();
  for (const auto& l : loaders) loader_list.push_back(l);
  json::Value versions = json::Value::array({context.config.minecraft_version});
  TM_ASSIGN_OR_RETURN(auto reply,
                      modrinth_get(context, "/project/" + path_segment(project_id) + "/version",
                                   {{"loaders", json::write(loader_list)},
                                    {"game_versions", json::write(versions)}}));
  // Covers the null of a 404 as well as an empty list: no fitting version is an answer, not an
  // error.
  if (!reply.is_array() || reply.empty()) return std::optional<json::Value>();
  // Takes the first release in the site's order, or the first entry when there is none: beta,
  // release, release gives the second, and beta, alpha gives the beta.
  for (const auto& v : reply) {
    if (v.is_object()) {
      auto type = v.find("version_type");
      if (type != v.end() && type->is_string() && *type == "release") return std::optional(v);
    }
  }
  return std::optional(reply[0]);
}

std::string search_facets_json(const std::vector<std::vector<std::string>>& groups) {
  json::Value out = json::Value::array();
  for (const auto& group : groups) {
    json::Value texts = json::Value::array();
    for (const auto& t : group) texts.push_back(t);
    out.push_back(std::move(texts));
  }
  return json::write(out);
}

// The result refers into reply, which must outlive it; the fallback is static for the same reason.
const json::Value& search_hits(const json::Value& reply) {
  static const json::Value kNone = json::Value::array();
  const json::Value* hits = json::member(reply, "hits");
  return hits && hits->is_array() ? *hits : kNone;
}

// Returns a reference to the value itself or to a static empty object, so the value must stay
// alive while it is used.
const json::Value& object_or_empty(const json::Value& value) {
  static const json::Value kEmpty = json::Value::object();
  return value.is_object() ? value : kEmpty;
}

std::optional<std::string> non_empty_text(const json::Value& object, std::string_view key) {
  auto text = json::text_member(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::uint64_t count_or_zero(const json::Value& object, std::string_view key) {
  const json::Value* v = json::member(object, key);
  if (!v) return 0;
  // A whole number may be held as unsigned or signed, and both count unless negative: 42 stays 42,
  // while -5 and 1.5 give 0.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  return 0;
}

// Gives a copy of the first file marked primary, or of the first file when none is, so the result
// does not depend on the version staying alive.
std::optional<json::Value> primary_file(const json::Value& version) {
  const json::Value* files = json::member(version, "files");
  if (!files || !files->is_array() || files->empty()) return std::nullopt;
  for (const auto& f : *files) {
    if (json::bool_member(f, "primary").value_or(false)) return f;
  }
  return (*files)[0];
}

// An empty text means that no such hash is listed.
std::string file_hash(const json::Value& file, std::string_view algorithm) {
  const json::Value* hashes = json::member(file, "hashes");
  return hashes ? json::text_member(*hashes, algorithm).value_or("") : std::string();
}

// Unlike count_or_zero, this keeps an unknown size apart from a size of 0.
std::optional<std::uint64_t> file_size(const json::Value& file) {
  const json::Value* size = json::member(file, "size");
  if (!size || !size->is_number_unsigned()) return std::nullopt;
  return size->get<std::uint64_t>();
}

}  // namespace modrinth
