#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"

// Renewing the Microsoft sign-in with the stored refresh token, without a window.
namespace signin::ms {

inline constexpr std::string_view kNotSignedInText = "Niet ingelogd.";
inline constexpr std::string_view kSessionExpiredText = "Je sessie is verlopen, log opnieuw in.";
inline constexpr std::string_view kMicrosoftUnavailableText =
    "Microsoft kon je sessie nu niet vernieuwen; probeer het zo opnieuw.";

// A stored session is used as it is while more than this many seconds remain.
inline constexpr std::uint64_t kSessionMarginSeconds = 120;

// Whether a token-endpoint error means the refresh token is no longer any
// good (the player must sign in again), as opposed to a passing fault.
bool refresh_token_rejected(const base::json::Value& reply);

// The page's status of what is stored: the identity with the stored
// session's profile; none without an identity.
std::optional<auth::MsStatus> stored_status(const auth::SecretStore& secrets);

// What a renewal of the Microsoft sign-in came to.
struct Renewal {
  // None when no client id is configured, nothing is stored, the reply is
  // not JSON or the token was rejected; the stored status when the services
  // cannot be reached.
  std::optional<auth::MsStatus> status;
  // The token service refused the refresh token: the sign-in has run out and
  // the account was signed out.
  bool expired = false;
};

// Trades the refresh token for new tokens and runs the Xbox and game
// services again (at the addresses of `ep`); the renewed or signed-out
// account is kept in `accounts`.
Renewal refresh_microsoft(std::string_view client_id, const http::Client& client,
                          const endpoints::Endpoints& ep, accounts::AccountStore& accounts,
                          const base::Clock& clock);

// The session for starting the game: the stored one while it is good for
// more than kSessionMarginSeconds, else a renewed one. Error: a Dutch text.
base::Result<auth::Session> session_for_play(const config::LauncherConfig& config,
                                             const http::Client& client,
                                             const endpoints::Endpoints& ep,
                                             accounts::AccountStore& accounts,
                                             const base::Clock& clock);
// The same with the stored session already read by the caller (none: nothing
// stored), so a play asks the credential store once. `expired` runs when the
// token service refused the refresh token and the account was signed out.
base::Result<auth::Session> session_for_play(
    const config::LauncherConfig& config, const http::Client& client,
    const endpoints::Endpoints& ep, accounts::AccountStore& accounts, const base::Clock& clock,
    std::optional<auth::Session> stored, const std::function<void()>& expired = {});

}  // namespace signin::ms
