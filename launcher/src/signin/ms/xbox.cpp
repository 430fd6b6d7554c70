#include "launcher/src/signin/ms/xbox.h"

#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/signin/ms/service_call.h"

namespace signin::ms {

namespace {

// The identity XSTS named, keeping whether the stored one was already
// approved for the game. A failed write costs only the gamertag shown.
void keep_xbox_identity(const auth::SecretStore& secrets, const XboxIdentity& named) {
  auto stored = auth::load_ms_identity(secrets);
  auth::save_ms_identity(secrets, auth::MsIdentity{named.gamertag, named.xuid,
                                                   stored ? stored->minecraft_approved : false});
}

}  // namespace

base::Result<auth::Session> xbox_minecraft_sign_in(const http::Client& client,
                                                   const endpoints::Endpoints& ep,
                                                   accounts::AccountStore& accounts,
                                                   const base::json::Value& token_reply,
                                                   const base::Clock& clock) {
  TM_ASSIGN_OR_RETURN(auto microsoft, microsoft_tokens(token_reply));
  // A new refresh token is kept even when a later hop fails, so the next
  // refresh does not use one Microsoft has already replaced.
  if (microsoft.refresh_token)
    TM_RETURN_IF_ERROR(
        auth::write_secret(accounts.secrets(), auth::kRefreshTokenEntry, *microsoft.refresh_token));

  TM_ASSIGN_OR_RETURN(auto user, xbox_user_token(client, ep, microsoft));
  if (auto identity = xbox_identity(client, ep, user))
    keep_xbox_identity(accounts.secrets(), *identity);
  TM_ASSIGN_OR_RETURN(auto xsts, minecraft_xsts_token(client, ep, user));
  TM_ASSIGN_OR_RETURN(auto minecraft, minecraft_login(client, ep, xsts));
  TM_ASSIGN_OR_RETURN(auto profile, minecraft_profile(client, ep, minecraft));

  auth::Session session{std::move(minecraft.access_token),
                        expiry_after(clock.unix_millis(), minecraft.lifetime), std::move(profile),
                        std::move(xsts.xuid)};
  TM_RETURN_IF_ERROR(accounts.sign_in(session, microsoft.refresh_token));
  return session;
}

base::Result<auth::MsStatus> finish_microsoft_sign_in(const auth::SecretStore& secrets,
                                                      const base::Result<auth::Session>& result) {
  TM_RETURN_IF_ERROR(result);
  auto identity = auth::load_ms_identity(secrets).value_or(
      auth::MsIdentity{result->profile.name, result->xuid, false});
  identity.minecraft_approved = true;
  auth::save_ms_identity(secrets, identity);
  return auth::MsStatus{std::move(identity), result->profile, std::nullopt};
}

}  // namespace signin::ms
