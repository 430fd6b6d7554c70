#pragma once

// The community panels: the city's status, news, update posts and the
// community links. Website texts are data for the page, never markup.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"

namespace community {

inline constexpr std::string_view kUpdatesUnreachableText = "Updates niet bereikbaar";

struct FeedLimits {
  std::chrono::milliseconds status = std::chrono::seconds(5);
  std::chrono::milliseconds news = std::chrono::seconds(6);
  std::chrono::milliseconds updates = std::chrono::seconds(6);
};

// The city's status for the page: the defaults when the website cannot be used.
struct CityInfo {
  std::vector<std::string> names;
  std::string discord;
  std::string version;
  bool from_panel = false;
  static const base::json::Table<CityInfo>& table();
};

// One news item as the page shows it.
struct NewsItem {
  std::string title;
  std::string date;
  std::string tag;
  std::string body;
  std::string image;
  std::string video;
  static const base::json::Table<NewsItem>& table();
};

// The community links and what the page may offer.
struct AppLinks {
  std::string support;
  std::string faq;
  std::string privacy;
  std::string terms;
  bool log_upload = false;
  bool azure_configured = false;
  // The game may be played through the official Minecraft Launcher here
  // (allowOfficialLauncher): without it only the Microsoft sign-in in the
  // launcher plays, and the page offers no way through the official one.
  bool official_launcher = false;
  static const base::json::Table<AppLinks>& table();
};

// Never fails: the defaults when the website cannot be used.
CityInfo city_info(const http::Client& client, const config::LoadedConfig& loaded,
                   const FeedLimits& limits = {});
// Never fails: the fallback list when no source answers.
base::json::Value news(const http::Client& client, const config::LoadedConfig& loaded,
                       const FeedLimits& limits = {});
base::json::Value fallback_news();
base::Result<base::json::Value> updates(const http::Client& client,
                                        const config::LoadedConfig& loaded,
                                        const FeedLimits& limits = {});
AppLinks app_links(const config::LauncherConfig& config);

}  // namespace community
