#pragma once

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/signin/ms/xbox_hops.h"

// From a Microsoft token reply to a signed-in game session: the hops of
// xbox_hops.h one after another, and what the sign-in keeps of them.
namespace signin::ms {

// Runs the hops against the services of `ep` with `token_reply` (a
// token-endpoint answer without an "error" key). Keeps a returned refresh
// token first (even when a later hop fails), the Xbox identity when XSTS
// names a gamertag (not yet approved for the game, unless it was), and at
// the end makes the session the current account's in `accounts`. Error: the
// failing hop's, or the credential store's text.
base::Result<auth::Session> xbox_minecraft_sign_in(const http::Client& client,
                                                   const endpoints::Endpoints& ep,
                                                   accounts::AccountStore& accounts,
                                                   const base::json::Value& token_reply,
                                                   const base::Clock& clock);

// The page's status after a sign-in: the stored identity (or one made from
// the session) marked as approved for the game, and the session's profile.
base::Result<auth::MsStatus> finish_microsoft_sign_in(const auth::SecretStore& secrets,
                                                      const base::Result<auth::Session>& result);

}  // namespace signin::ms
