#pragma once

// Sharing a gallery file to a Discord webhook: one multipart POST with the
// message and the file. The webhook address is a secret of the player's: it
// is never logged, never sent to the page, and the request follows no
// redirect.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "launcher/src/gallery/gallery.h"

namespace gallery {

inline constexpr std::string_view kDefaultShareMessage = "{name} deelt iets vanuit de ZELK Client";
inline constexpr std::string_view kNoWebhookText =
    "Stel eerst een Discord-webhook in (Galerij > Webhook).";
inline constexpr std::string_view kSharedText = "Gedeeld op Discord";
inline constexpr std::uint64_t kDefaultMaxMb = 10;

// "share.max-mb": an optional "+" and decimal digits below 2^64; anything
// else (or nothing) is 10.
std::uint64_t parse_max_mb(const std::optional<std::string>& value);

// Every "{name}" replaced by the player name, then every "{server}" by nothing.
std::string share_message(std::string_view text, std::string_view player_name);

// Whether `text` is a Discord webhook address we post to: one of the four
// prefixes exactly, an address that parses with that host, and no white
// space or control character anywhere.
bool is_webhook_address(std::string_view text);

// The request body, byte for byte.
std::string multipart_body(std::string_view boundary, std::string_view file_name,
                           std::string_view message, std::string_view file_bytes);

// "----TavenMoor" + 32 lower-case hex digits of a fresh UUID.
std::string new_boundary();

struct ShareOptions {
  std::function<bool(std::string_view)> webhook_allowed = is_webhook_address;
  std::function<std::string()> boundary = new_boundary;
  std::chrono::milliseconds time_limit = std::chrono::seconds(120);
};

// Command gallery_webhook: whether a usable address is stored.
bool gallery_webhook(const paths::GameDir& game,
                     const std::function<bool(std::string_view)>& allowed = is_webhook_address);

// Command gallery_share. `player_name` is the linked name, "Speler" without one.
// Answers kSharedText.
base::Result<std::string> gallery_share(const Folders& folders, std::string_view path,
                                        const http::Client& client, std::string_view player_name,
                                        const ShareOptions& options = {});

// The website link's player name, or "Speler".
std::string share_player_name();

}  // namespace gallery
