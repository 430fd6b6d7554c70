#pragma once

// The Discord link of the player's website account: the status as the
// website reports it, the OAuth consent in the browser with its callback
// caught on a loopback listener, and unlinking. The website does the exchange
// with Discord; the launcher only hands it the code.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"

namespace community {

struct DiscordStatus {
  bool linked = false;
  std::optional<std::string> username;
  bool configured = false;
  std::optional<std::string> avatar;
  bool operator==(const DiscordStatus&) const = default;
  static const base::json::Table<DiscordStatus>& table();
};

// A Discord application is configured: the id trimmed is not empty and the
// id as stored is not the placeholder.
bool discord_configured(std::string_view client_id);

// The website's reply read strictly; none when unusable.
std::optional<DiscordStatus> parse_discord_reply(std::string_view body);

// Never fails: any fault gives the default status (not linked).
DiscordStatus read_discord_status(const http::Client& client, const auth::SecretStore& secrets,
                                  std::string_view link_api_url, std::string_view client_id,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5));

inline constexpr std::string_view kDiscordNotConfiguredText =
    "Discord koppelen is nog niet ingesteld (discordClientId in launcher.json).";
inline constexpr std::string_view kLinkAccountFirstText = "Koppel eerst je Minecraft-account.";
inline constexpr std::string_view kDiscordTimeoutText =
    "Geen antwoord van Discord binnen 5 minuten.";
inline constexpr std::string_view kDiscordCancelledText =
    "Je hebt het koppelen in Discord geannuleerd.";

// The fixed reply texts of the loopback listener.
inline constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
std::string result_page_reply(bool ok);

// "http://127.0.0.1:<port>/discord".
std::string discord_redirect_uri(std::uint16_t port);
std::string discord_authorize_url(std::string_view client_id, std::string_view state,
                                  std::string_view redirect_uri);

struct DiscordLinkOptions {
  std::uint16_t port = 53134;
  std::chrono::milliseconds deadline = std::chrono::minutes(5);
  // How long one connection may take to send its request.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(5);
  // The code POST while the browser waits for its page.
  std::chrono::milliseconds post_limit = std::chrono::seconds(12);
  // Fresh state per attempt; tests fix it.
  std::function<std::string()> make_state;
};

// Command discord_link: the status after a successful link, or a Dutch text.
base::Result<DiscordStatus> discord_link(const http::Client& client,
                                         const auth::SecretStore& secrets,
                                         std::string_view link_api_url, std::string_view client_id,
                                         const DiscordLinkOptions& options = {});

// Command discord_unlink: asks the website to unlink, then reads the status.
DiscordStatus discord_unlink(const http::Client& client, const auth::SecretStore& secrets,
                             std::string_view link_api_url, std::string_view client_id);

}  // namespace community
