/*
 * Talks to the website's social endpoint with the player's link token and shapes its friends for
 * the page. Reading the state, sending an action and listing friends all go through
 * social_request, which loads the token, builds the URL, sends and judges the reply. Actions are
 * first checked against a fixed list of paths. The friends list falls back to the friendsUrl
 * source when the website cannot be asked or its request fails. Nothing is kept between calls: the
 * token is read anew for each request.
 */
#include "launcher/src/social/social.h"

#include <array>

#include "base/lists/lists.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/website.h"

namespace social {

namespace json = base::json;

namespace {

// The size must match the list: a number too high leaves an empty entry, and is_social_action
// would then accept an empty path.
constexpr std::array<std::string_view, 9> kActions = {
    "/friend/request", "/friend/accept", "/friend/decline", "/friend/remove", "/party/invite",
    "/party/accept",   "/party/decline", "/party/leave",    "/party/kick"};

// GET (no body) or POST (with `body`) to /api/launcher/social + `path`.
base::Result<json::Value> social_request(const http::Client& client,
                                         const auth::SecretStore& secrets,
                                         std::string_view link_api_url, std::string_view path,
                                         const json::Value* body, const SocialOptions& options) {
  // The token comes before the URL, so a player without one is told to link first even when the
  // URL is not set either.
  auto token = weblink::load_link_token(secrets);
  if (!token) return base::fail(base::ErrorKind::refused, std::string(kLinkFirstText));
  TM_ASSIGN_OR_RETURN(
      auto url, weblink::website_url(link_api_url, "/api/launcher/social" + std::string(path)));
  // The pointer picks the method: nullptr means GET, while a pointer to a JSON null is still a
  // POST, with {} as its body.
  auto request = body ? http::Request::post(url).json(
                            json::write(body->is_null() ? json::Value::object() : *body))
                      : http::Request::get(url);
  // Redirects are not followed, so the bearer token goes only to the URL built above.
  request.bearer_auth(*token)
      .timeout_after(options.limit)
      .no_redirects()
      .for_service(base::Service::website, base::Area::friends);
  auto reply = client.send(request);
  if (!reply) return base::fail(base::Error(reply.error()));
  if (!reply->success()) {
    return base::fail(weblink::website_error(*reply));
  }
  // A success status is not enough: a 200 with an empty body is no JSON and ends as a decode
  // error.
  auto value = json::parse(reply->body);
  if (!value) return base::fail(base::Error(http::decode_error(*reply)));
  return std::move(*value);
}

json::Value member_or_null(const json::Value& v, const char* key) {
  // Anything but an object, such as the number 7, gives null, so friend_entry can take any
  // element.
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

// Keeps the first entry of each friend, by id or, without one, by name (the
// page's key for a friend); entries with neither count as one friend. The
// page cannot draw a list in which one key stands twice. A list that is no
// array is left alone.
void drop_repeated_friends(json::Value& list) {
  lists::drop_repeats(list, [](const json::Value& entry) {
    // The id wins over the name: two entries with one id are the same friend even if their names
    // differ.
    std::string id = lists::member_key_text(entry, "id");
    return id.empty() ? lists::member_key_text(entry, "name") : id;
  });
}

}  // namespace

bool is_social_action(std::string_view path) {
  for (auto a : kActions) {
    // Compares the whole path, case included, so "/party/kick/" and "/Party/kick" are refused.
    if (a == path) return true;
  }
  return false;
}

base::Result<json::Value> social_get(const http::Client& client, const auth::SecretStore& secrets,
                                     std::string_view link_api_url, const SocialOptions& options) {
  return social_request(client, secrets, link_api_url, "", nullptr, options);
}

base::Result<json::Value> social_action(const http::Client& client,
                                        const auth::SecretStore& secrets,
                                        std::string_view link_api_url, std::string_view path,
                                        const json::Value& body, const SocialOptions& options) {
  // Comes before the token is loaded, so an unknown action gets its own error even when no account
  // is linked.
  if (!is_social_action(path)) {
    return base::fail(base::ErrorKind::invalid, std::string(kUnknownActionText));
  }
  return social_request(client, secrets, link_api_url, path, &body, options);
}

json::Value friend_entry(const json::Value& f) {
  // Only a real boolean counts: "online":"true" is text and leaves the friend offline.
  const bool online = json::bool_member(f, "online").value_or(false);
  const bool in_city = online && json::bool_member(f, "tavenmoor").value_or(false);
  const std::string server = json::text_member(f, "server").value_or("");
  const std::string activity = json::text_member(f, "activity").value_or("");
  json::Value out = json::Value::object();
  out["id"] = member_or_null(f, "uuid");
  out["name"] = member_or_null(f, "name");
  out["status"] = !online ? "offline" : in_city ? "in-stad" : "online";
  // An offline friend's own activity is dropped. The server is added only outside the city:
  // "speelt" with "Hypixel" gives "speelt op Hypixel", but with the city flag set just "speelt".
  out["activity"] = !online                       ? std::string("Offline")
                    : (server.empty() || in_city) ? activity
                                                  : activity + " op " + server;
  return out;
}

base::Result<json::Value> friends(const http::Client& client, const auth::SecretStore& secrets,
                                  const config::LoadedConfig& loaded,
                                  const SocialOptions& options) {
  if (weblink::load_link_token(secrets) && !base::trim(loaded.values.link_api_url).empty()) {
    auto state = social_request(client, secrets, loaded.values.link_api_url, "", nullptr, options);
    // A failed request is not reported; control falls through to the friendsUrl source below. An
    // answer without a friends array does count, as an empty list.
    if (state) {
      json::Value out = json::Value::array();
      if (state->is_object()) {
        if (auto it = state->find("friends"); it != state->end() && it->is_array()) {
          for (const auto& f : *it) out.push_back(friend_entry(f));
        }
      }
      // Must follow friend_entry: the website calls the key "uuid", and the repeats are looked up
      // by "id".
      drop_repeated_friends(out);
      return out;
    }
  }
  // With no source set the result is an empty list, not an error, even if the website just failed.
  if (loaded.values.friends_url.empty()) return json::Value::array();
  TM_ASSIGN_OR_RETURN(auto read,
                      install::fetch_json_source(client, loaded.values.friends_url, loaded.base_dir,
                                                 base::Service::website, base::Area::friends));
  drop_repeated_friends(read);
  return read;
}

}  // namespace social
