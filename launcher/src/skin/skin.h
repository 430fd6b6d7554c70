#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"

// Players' skins as PNG data URLs the page can draw at once, looked up by
// player name through the public profile, session and texture services and
// kept in a small file cache (skin-cache in the launcher data folder).
namespace skin {

inline constexpr std::string_view kCacheFolder = "skin-cache";
inline constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
inline constexpr std::int64_t kFreshMillis = 240'000;
inline constexpr std::size_t kMaxPngBytes = 512 * 1024;
inline constexpr std::chrono::seconds kRequestLimit{10};

// The name with only ASCII letters, digits and "_" kept.
std::string filtered_name(std::string_view name);

// The first "http://" replaced by "https://" (textures are announced with
// plain http).
std::string https_texture_url(std::string_view url);

// The id the profile service gives for player `name`, in its own form (32
// hexadecimal digits), or none when the look-up fails in any way.
std::optional<std::string> lookup_player_id(const http::Client& client,
                                            const endpoints::Endpoints& endpoints,
                                            std::string_view name,
                                            std::chrono::seconds limit = kRequestLimit);

// The skin as a data URL, or none. Never fails: a broken chain falls back to
// the cached image, however old.
std::optional<std::string> lookup_skin(const http::Client& client,
                                       const endpoints::Endpoints& endpoints, std::string_view name,
                                       const base::Clock& clock);

// The page command: the data URL, or none (null).
base::Result<std::optional<std::string>> skin_of(const http::Client& client,
                                                 const endpoints::Endpoints& endpoints,
                                                 std::string_view name, const base::Clock& clock);

}  // namespace skin
