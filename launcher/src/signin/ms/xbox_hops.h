#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"

// The hops from a Microsoft token to the player's game profile, one request
// each. A hop takes what the hop before it yielded, asks its service at the
// address of `ep` (https only, no redirects: service_call.h) and yields the
// next token, or fails with its own text. Hops store nothing: the chain in
// xbox.h decides what is kept.
//
//   Microsoft token reply -> MicrosoftTokens  (read, no request)
//   MicrosoftTokens       -> XboxUserToken    (Xbox Live user authentication)
//   XboxUserToken         -> XboxIdentity     (XSTS for Xbox Live; best effort)
//   XboxUserToken         -> XstsToken        (XSTS for the game services)
//   XstsToken             -> MinecraftToken   (game services login)
//   MinecraftToken        -> auth::Profile    (the player's game profile)
//
// A request that cannot be sent fails with the client's text, a refused
// status with the client's failure; a reply whose body cannot be read is
// named after its hop ("Xbox Live: ", "XSTS: ", "Minecraft-login: "). A token
// or profile value longer than kMaxTokenBytes is refused with the hop's
// token_too_long_text or profile_too_large_text.
namespace signin::ms {

// ---- Microsoft token reply ---------------------------------------------------------

inline constexpr std::string_view kNoMsTokenText = "Geen Microsoft-token ontvangen.";

struct MicrosoftTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;  // none: the reply brought no new one
};

// From a token-endpoint answer without an "error" key. Error: kNoMsTokenText
// without a text "access_token".
base::Result<MicrosoftTokens> microsoft_tokens(const base::json::Value& token_reply);

// ---- Xbox Live user authentication -------------------------------------------------

inline constexpr std::string_view kXboxNoTokenText = "Xbox Live gaf geen token.";

struct XboxUserToken {
  std::string token;
};

// Error: "Xbox Live: " and the reader's text, kXboxNoTokenText.
base::Result<XboxUserToken> xbox_user_token(const http::Client& client,
                                            const endpoints::Endpoints& ep,
                                            const MicrosoftTokens& microsoft);

// ---- XSTS for Xbox Live ------------------------------------------------------------

struct XboxIdentity {
  std::string gamertag;
  std::string xuid;  // empty when the reply names none
};

// The gamertag and Xbox user id. None whatever goes wrong (the sign-in goes
// on without them): not sent, a refusal, no gamertag, an oversized value.
std::optional<XboxIdentity> xbox_identity(const http::Client& client,
                                          const endpoints::Endpoints& ep,
                                          const XboxUserToken& user);

// ---- XSTS for the game services ----------------------------------------------------

inline constexpr std::string_view kXstsNoTokenText = "XSTS gaf geen token.";
inline constexpr std::string_view kXstsNoHashText = "XSTS gaf geen gebruikershash.";

// The domain named in the refusal texts that send the player to Xbox.
inline constexpr std::string_view kXboxWebsite = "xbox.com";

// The text for an XSTS refusal code.
std::string xsts_error_text(std::uint64_t xerr);

struct XstsToken {
  std::string token;
  std::string user_hash;
  std::string xuid;  // "0" when the reply names none
};

// Error: xsts_error_text when the reply carries a whole-number XErr (whatever
// its status), "XSTS: " and the reader's text, kXstsNoTokenText,
// kXstsNoHashText.
base::Result<XstsToken> minecraft_xsts_token(const http::Client& client,
                                             const endpoints::Endpoints& ep,
                                             const XboxUserToken& user);

// ---- game services login -----------------------------------------------------------

inline constexpr std::string_view kMinecraftRefusedText =
    "Je Microsoft-login is gelukt, maar Minecraft accepteert de ZELK-app nog niet (403). We "
    "gebruiken "
    "voorlopig de koppeling via de website en de Minecraft Launcher.";
inline constexpr std::string_view kMinecraftNoTokenText = "Minecraft gaf geen token.";

// The lifetime of a game token whose reply names none.
inline constexpr std::uint64_t kDefaultLifetime = 86400;

struct MinecraftToken {
  std::string access_token;
  std::uint64_t lifetime = kDefaultLifetime;  // seconds
};

// Error: kMinecraftRefusedText for status 403 (whatever its body),
// "Minecraft-login: " and the reader's text, kMinecraftNoTokenText.
base::Result<MinecraftToken> minecraft_login(const http::Client& client,
                                             const endpoints::Endpoints& ep, const XstsToken& xsts);

// ---- the player's game profile -----------------------------------------------------

inline constexpr std::string_view kNoJavaEditionText =
    "Dit account heeft geen Minecraft: Java Edition.";

// The id, the name (empty when missing) and the url of the first active
// skin. Error: kNoJavaEditionText for status 404 or a profile without an id
// (a session without a player id could not start the game); the client's
// decode text for a body that is not JSON.
base::Result<auth::Profile> minecraft_profile(const http::Client& client,
                                              const endpoints::Endpoints& ep,
                                              const MinecraftToken& minecraft);

}  // namespace signin::ms
