#pragma once

// The community panels: the city's status, news, update posts and the
// community links. Website texts are data for the page, never markup.

#include <chrono>
#include <expected>
#include <string>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"

namespace services {

inline constexpr std::string_view kUpdatesUnreachableText = "Updates niet bereikbaar";

struct FeedLimits {
  std::chrono::milliseconds status = std::chrono::seconds(5);
  std::chrono::milliseconds news = std::chrono::seconds(6);
  std::chrono::milliseconds updates = std::chrono::seconds(6);
};

// Never fails: the defaults when the website cannot be used.
base::json::Value city_info(const http::Client& client, const config::LoadedConfig& loaded,
                            const FeedLimits& limits = {});
// Never fails: the fallback list when no source answers.
base::json::Value news(const http::Client& client, const config::LoadedConfig& loaded,
                       const FeedLimits& limits = {});
base::json::Value fallback_news();
base::Result<base::json::Value> updates(const http::Client& client,
                                        const config::LoadedConfig& loaded,
                                        const FeedLimits& limits = {});
base::json::Value app_links(const config::LauncherConfig& config);

}  // namespace services
