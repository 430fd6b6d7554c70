#pragma once

#include <string>
#include <string_view>

#include "launcher/src/config/config.h"

// Which way the player signs in, and who the player is, worked out afresh on
// every call from launcher.json, settings.json and the credential store.
namespace auth {

inline constexpr std::string_view kOwnAzure = "own-azure";
inline constexpr std::string_view kOfficialLauncher = "official-launcher";
// An azureClientId of this value means no Azure application is configured.
inline constexpr std::string_view kAzureClientIdPlaceholder = "VUL_IN_AZURE_CLIENT_ID";

// Whether azureClientId (trimmed) names an Azure application.
bool azure_client_configured(const config::LauncherConfig& config);

// "own-azure" when the configuration asks for it or a session is stored, an
// Azure client id is configured and the player does not play through the
// official launcher; "official-launcher" otherwise.
std::string auth_mode(const config::LauncherConfig& config);

// Whether the Microsoft sign-in is asked for (as for "own-azure") while no
// Azure client id is configured: a build that is set up wrong.
bool azure_client_missing(const config::LauncherConfig& config);

// Whether the website account is the player's identity for the community
// features.
bool website_account_active(const config::LauncherConfig& config);

// The current player's uuid: the session's profile id in mode "own-azure",
// else the uuid of link.json, else empty.
std::string current_player_uuid(const config::LauncherConfig& config);

// Ends the Microsoft sign-in of the active account: the Xbox identity, the
// session and refresh token, and the account's stored copies go; the least
// recently remembered other account becomes current.
void sign_out();

}  // namespace auth
