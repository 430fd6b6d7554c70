/*
 * Fetches city status, news and updates as JSON and shapes them, together with configured links,
 * for the commands. The web requests go through get_json, which reduces each failure to none, so
 * each feed chooses its own answer to that: defaults for the city, a built-in item for news, an
 * error for updates.
 */
#include "launcher/src/services/feeds.h"

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/link/website.h"

namespace services {

namespace json = base::json;

namespace {

// A GET without the link token; the body parsed as JSON, whatever the status.
std::optional<json::Value> get_json(const http::Client& client, const std::string& url,
                                    std::chrono::milliseconds limit) {
  // An error status with a JSON body still counts as an answer, so callers must check the shape of
  // what they get.
  auto reply = client.send(http::Request::get(url).timeout_after(limit));
  if (!reply) return std::nullopt;
  auto value = json::parse(reply->body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Builds a new object with six text fields. Absent ones get a default and other fields of the
// source are dropped.
json::Value news_item(const json::Value& item) {
  json::Value out = json::Value::object();
  out["title"] = json::text_member(item, "title").value_or("");
  out["date"] = json::text_member(item, "date").value_or("");
  out["tag"] = json::text_member(item, "tag").value_or("Nieuws");
  out["body"] = json::text_member(item, "body").value_or("");
  out["image"] = json::text_member(item, "image").value_or("");
  out["video"] = json::text_member(item, "video").value_or("");
  return out;
}

}  // namespace

json::Value city_info(const http::Client& client, const config::LoadedConfig& loaded,
                      const FeedLimits& limits) {
  // The defaults come first so that each early return below still gives a complete object.
  json::Value out = json::Value::object();
  out["names"] = json::Value::array();
  out["discord"] = loaded.values.support_url;
  out["version"] = "";
  out["fromPanel"] = false;
  auto url = weblink::website_url(loaded.values.link_api_url, "/api/launcher/status");
  if (!url) return out;
  auto reply = get_json(client, *url, limits.status);
  if (!reply) return out;
  // Any parsed JSON counts as an answer, even an array. The fields below are then simply not taken
  // over.
  out["fromPanel"] = true;
  if (reply->is_object()) {
    if (auto names = reply->find("names"); names != reply->end() && names->is_array()) {
      for (const auto& n : *names) {
        if (n.is_string()) out["names"].push_back(n);
      }
    }
    if (auto d = reply->find("discord");
        d != reply->end() && d->is_string() && d->get<std::string>().starts_with("https://")) {
      out["discord"] = *d;
    }
    out["version"] = json::text_member(*reply, "version").value_or("");
  }
  return out;
}

// Has the same six fields as news_item, so a reader needs no special case for it.
json::Value fallback_news() {
  json::Value item = json::Value::object();
  item["title"] = "Welkom bij de ZELK RP Launcher";
  item["date"] = "";
  item["tag"] = "Launcher";
  item["body"] = "Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.";
  item["image"] = "";
  item["video"] = "";
  return json::Value::array({item});
}

json::Value news(const http::Client& client, const config::LoadedConfig& loaded,
                 const FeedLimits& limits) {
  // The configured address goes first, then the website's own feed. If neither is available the
  // source stays empty and the built-in item is shown.
  std::string source = loaded.values.news_url;
  if (source.empty()) {
    auto url = weblink::website_url(loaded.values.link_api_url, "/api/launcher/news?limit=30");
    if (url) source = *url;
  }
  if (source.empty()) return fallback_news();
  if (!source.starts_with("http")) {
    auto read = install::fetch_json_source(client, source, loaded.base_dir);
    return read ? *read : fallback_news();
  }
  auto reply = get_json(client, source, limits.news);
  if (!reply) return fallback_news();
  // Points into `reply` and copies nothing. Both a bare array and {"news": [...]} are accepted; an
  // object without "news" fails the array check below.
  const json::Value* list = &*reply;
  if (reply->is_object()) {
    if (auto it = reply->find("news"); it != reply->end()) list = &*it;
  }
  if (!list->is_array()) return fallback_news();
  // An empty list is a valid answer and gives an empty array, not the built-in item.
  json::Value out = json::Value::array();
  for (const auto& item : *list) out.push_back(news_item(item));
  return out;
}

base::Result<json::Value> updates(const http::Client& client, const config::LoadedConfig& loaded,
                                  const FeedLimits& limits) {
  auto url = weblink::website_url(loaded.values.link_api_url, "/api/launcher/updates");
  TM_RETURN_IF_ERROR(url);
  auto reply = get_json(client, *url, limits.updates);
  // The order matters: the object test comes before the member lookups. No answer and a wrong
  // shape give the same text.
  if (!reply || !reply->is_object() || !reply->contains("posts") || !(*reply)["posts"].is_array()) {
    return std::unexpected(std::string(kUpdatesUnreachableText));
  }
  // The complete reply is passed on, not just its posts.
  return std::move(*reply);
}

json::Value app_links(const config::LauncherConfig& c) {
  const std::string_view azure = base::trim(c.azure_client_id);
  json::Value out = json::Value::object();
  out["support"] = c.support_url;
  out["faq"] = c.faq_url;
  out["privacy"] = c.privacy_url;
  out["terms"] = c.terms_url;
  out["logUpload"] = !base::trim(c.log_upload_url).empty();
  // Blank text and the fill-in text both count as not configured.
  out["azureConfigured"] = !azure.empty() && azure != "VUL_IN_AZURE_CLIENT_ID";
  return out;
}

}  // namespace services
