#pragma once

// The Discord webhook of the gallery's share button, kept in the general
// properties file of the game folder.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/events/events.h"
#include "launcher/src/paths/game_dir.h"

namespace gallery {

// The game folder's config/tavenmoor-general.properties.
base::PathBelow general_properties_path(const paths::GameDir& game_dir);

inline constexpr std::string_view kWebhookKey = "share.discord-webhook";
// Discord's webhook addresses begin with one of these, tried in this order.
inline constexpr std::array<std::string_view, 4> kWebhookPrefixes = {
    "https://discord.com/api/webhooks/",
    "https://discordapp.com/api/webhooks/",
    "https://ptb.discord.com/api/webhooks/",
    "https://canary.discord.com/api/webhooks/",
};
inline constexpr std::string_view kNotAWebhookText =
    "Dit is geen Discord-webhook (https://discord.com/api/webhooks/...).";

// Whether `text` begins with one of the prefixes (exact, no trimming).
bool is_discord_webhook(std::string_view text);

// Command gallery_set_webhook: stores the trimmed address, or clears it when
// only white space was given. The file stays readable by our own user only.
base::Result<events::Nothing> gallery_set_webhook_at(const base::PathBelow& file,
                                                     std::string_view url);

}  // namespace gallery
