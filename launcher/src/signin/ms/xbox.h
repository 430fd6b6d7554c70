#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"

// From a Microsoft token reply to a signed-in game session: Xbox Live user
// token, XSTS for Xbox Live (gamertag and Xbox user id) and for the game
// services, game services login and the player's profile.
namespace signin::ms {

inline constexpr std::string_view kNoMsTokenText = "Geen Microsoft-token ontvangen.";
inline constexpr std::string_view kXboxNoTokenText = "Xbox Live gaf geen token.";
inline constexpr std::string_view kXstsNoTokenText = "XSTS gaf geen token.";
inline constexpr std::string_view kXstsNoHashText = "XSTS gaf geen gebruikershash.";
inline constexpr std::string_view kMinecraftRefusedText =
    "Je Microsoft-login is gelukt, maar Minecraft accepteert de ZELK-app nog niet (403). We "
    "gebruiken "
    "voorlopig de koppeling via de website en de Minecraft Launcher.";
inline constexpr std::string_view kMinecraftNoTokenText = "Minecraft gaf geen token.";
inline constexpr std::string_view kNoJavaEditionText =
    "Dit account heeft geen Minecraft: Java Edition.";

// The domain named in the refusal texts that send the player to Xbox.
inline constexpr std::string_view kXboxWebsite = "xbox.com";

// The text for an XSTS refusal code.
std::string xsts_error_text(std::uint64_t xerr);

// Runs the chain against the services of `ep` with `token_reply` (a token-endpoint answer without
// an "error" key). Stores a returned refresh token first, the Xbox identity when XSTS names a
// gamertag, and at the end the session as the current one and among the remembered accounts. Error:
// a Dutch text or the client's.
base::Result<auth::Session> xbox_minecraft_sign_in(const http::Client& client,
                                                   const endpoints::Endpoints& ep,
                                                   const base::json::Value& token_reply,
                                                   const base::Clock& clock = base::system_clock());

// The page's status after a sign-in: the stored identity (or one made from
// the session) marked as approved for the game, and the session's profile.
base::Result<auth::MsStatus> finish_microsoft_sign_in(const base::Result<auth::Session>& result);

}  // namespace signin::ms
