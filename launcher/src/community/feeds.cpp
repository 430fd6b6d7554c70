/*
 * Fetches the content of the community panels and reshapes it into the records the page reads. The
 * HTTP requests made here share one GET helper that accepts a reply once its body parses as JSON,
 * so each caller has to check the shape itself. City status and news swallow faults and give
 * defaults or one built-in item, while the update posts report an error. The links come from the
 * configuration alone, without a request.
 */
#include "launcher/src/community/feeds.h"

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/link/website.h"

namespace community {

namespace json = base::json;

namespace {

// A GET without the link token; the body parsed as JSON, whatever the status.
base::Result<json::Value> get_json(const http::Client& client, const std::string& url,
                                   std::chrono::milliseconds limit, base::Area area) {
  auto reply = client.send(
      http::Request::get(url).timeout_after(limit).for_service(base::Service::website, area));
  if (!reply) return base::fail(base::Error(reply.error()));
  auto value = json::parse(reply->body);
  // The error is made from the whole reply, not from the parser's own message.
  if (!value) return base::fail(base::Error(http::decode_error(*reply)));
  return std::move(*value);
}

// Missing members get a default, so an item is never refused: {"title":"A"} becomes title "A", tag
// "Nieuws" and four empty texts.
NewsItem news_item(const json::Value& item) {
  return NewsItem{.title = json::text_member(item, "title").value_or(""),
                  .date = json::text_member(item, "date").value_or(""),
                  .tag = json::text_member(item, "tag").value_or("Nieuws"),
                  .body = json::text_member(item, "body").value_or(""),
                  .image = json::text_member(item, "image").value_or(""),
                  .video = json::text_member(item, "video").value_or("")};
}

}  // namespace

// The quoted keys are what the page reads and differ from the member names, as with fromPanel;
// changing one changes the page's data.
const json::Table<CityInfo>& CityInfo::table() {
  static const json::Table<CityInfo> table{
      "CityInfo",
      {json::field("names", &CityInfo::names), json::field("discord", &CityInfo::discord),
       json::field("version", &CityInfo::version),
       json::field("fromPanel", &CityInfo::from_panel)}};
  return table;
}

const json::Table<NewsItem>& NewsItem::table() {
  static const json::Table<NewsItem> table{
      "NewsItem",
      {json::field("title", &NewsItem::title), json::field("date", &NewsItem::date),
       json::field("tag", &NewsItem::tag), json::field("body", &NewsItem::body),
       json::field("image", &NewsItem::image), json::field("video", &NewsItem::video)}};
  return table;
}

// For log upload and Azure the page gets only a flag, not the address or the client id behind it.
const json::Table<AppLinks>& AppLinks::table() {
  static const json::Table<AppLinks> table{
      "AppLinks",
      {json::field("support", &AppLinks::support), json::field("faq", &AppLinks::faq),
       json::field("privacy", &AppLinks::privacy), json::field("terms", &AppLinks::terms),
       json::field("logUpload", &AppLinks::log_upload),
       json::field("azureConfigured", &AppLinks::azure_configured),
       json::field("officialLauncher", &AppLinks::official_launcher)}};
  return table;
}

// The record is filled step by step and is usable at each return: without a URL or a reply it
// holds just the configured support URL as discord.
CityInfo city_info(const http::Client& client, const config::LoadedConfig& loaded,
                   const FeedLimits& limits) {
  CityInfo out{.discord = loaded.values.support_url};
  auto url = weblink::website_url(loaded.values.link_api_url, "/api/launcher/status");
  if (!url) return out;
  auto reply = get_json(client, *url, limits.status, base::Area::panel);
  if (!reply) return out;
  // Set as soon as a body has parsed, before its shape is known: a reply of [] gives true with no
  // names.
  out.from_panel = true;
  if (reply->is_object()) {
    if (auto names = reply->find("names"); names != reply->end() && names->is_array()) {
      for (const auto& n : *names) {
        // Other entries are skipped: ["a", 3, "b"] gives "a" and "b".
        if (n.is_string()) out.names.push_back(n.get<std::string>());
      }
    }
    // A link that is absent or not https leaves the configured support URL in place.
    if (auto d = json::text_member(*reply, "discord"); d && d->starts_with("https://")) {
      out.discord = *d;
    }
    out.version = json::text_member(*reply, "version").value_or("");
  }
  return out;
}

// Encoded through the same table as fetched items, so the page meets one shape; date, image and
// video stay empty.
json::Value fallback_news() {
  const NewsItem item{
      .title = "Welkom bij de ZELK RP Launcher",
      .tag = "Launcher",
      .body = "Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld."};
  return json::Value::array({json::encode(item, NewsItem::table())});
}

// The source is the configured newsUrl, or else the website's own feed; when neither gives a list,
// the built-in item is shown.
json::Value news(const http::Client& client, const config::LoadedConfig& loaded,
                 const FeedLimits& limits) {
  std::string source = loaded.values.news_url;
  if (source.empty()) {
    auto url = weblink::website_url(loaded.values.link_api_url, "/api/launcher/news?limit=30");
    if (url) source = *url;
  }
  if (source.empty()) return fallback_news();
  // A source that is no web address goes to fetch_json_source together with the configuration's
  // folder. Its JSON is returned as read, without the pass through news_item.
  if (!source.starts_with("http")) {
    auto read = install::fetch_json_source(client, source, loaded.base_dir);
    return read ? *read : fallback_news();
  }
  auto reply = get_json(client, source, limits.news, base::Area::news);
  if (!reply) return fallback_news();
  // Points into reply instead of copying, so reply has to outlive it. Both a bare array and an
  // object with the array under "news" are accepted.
  const json::Value* list = &*reply;
  if (reply->is_object()) {
    if (auto it = reply->find("news"); it != reply->end()) list = &*it;
  }
  // An empty array is still a list: the page then gets [] and not the fallback.
  if (!list->is_array()) return fallback_news();
  json::Value out = json::Value::array();
  // Each item is rebuilt from the six known texts, so other members of the feed do not reach the
  // page.
  for (const auto& item : *list) out.push_back(json::encode(news_item(item), NewsItem::table()));
  return out;
}

// Once "posts" is an array the website's object is passed on as it came, without reshaping the
// posts.
base::Result<json::Value> updates(const http::Client& client, const config::LoadedConfig& loaded,
                                  const FeedLimits& limits) {
  TM_ASSIGN_OR_RETURN(auto url,
                      weblink::website_url(loaded.values.link_api_url, "/api/launcher/updates"));
  auto reply = get_json(client, url, limits.updates, base::Area::posts);
  if (!reply) return base::fail(reply.error().with_text(std::string(kUpdatesUnreachableText)));
  // The order matters: contains is asked once the value is known to be an object, and operator[]
  // runs only for a key that exists, as it would otherwise add a null member.
  if (!reply->is_object() || !reply->contains("posts") || !(*reply)["posts"].is_array()) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kUpdatesUnreachableText))
                          .from(base::Service::website, base::Area::posts));
  }
  return std::move(*reply);
}

AppLinks app_links(const config::LauncherConfig& c) {
  // Trimmed before both tests, so a blank id counts as not configured, and so does the placeholder
  // with spaces around it.
  const std::string_view azure = base::trim(c.azure_client_id);
  return AppLinks{.support = c.support_url,
                  .faq = c.faq_url,
                  .privacy = c.privacy_url,
                  .terms = c.terms_url,
                  .log_upload = !base::trim(c.log_upload_url).empty(),
                  .azure_configured = !azure.empty() && azure != "VUL_IN_AZURE_CLIENT_ID",
                  .official_launcher = c.allow_official_launcher};
}

}  // namespace community
