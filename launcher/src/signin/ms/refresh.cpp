/*
 * Renews the Microsoft sign-in by trading the stored refresh token for new tokens and handing the
 * reply to the Xbox and game sign-in. refresh_microsoft answers most failures with the stored
 * status, while session_for_play renews only when the stored session is close to its end and
 * answers failures with an error. Both use the same request and the same test for an error reply,
 * and both sign the account out only when the token itself is rejected. Both also look for a
 * client id and a stored token before they send anything.
 */
#include "launcher/src/signin/ms/refresh.h"

#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "launcher/src/signin/ms/service_call.h"
#include "launcher/src/signin/ms/xbox.h"

namespace signin::ms {

namespace {

// The token travels in the form body and not in the address, which matters because
// ServiceReply::status_error puts the address in its text.
http::Request refresh_request(const endpoints::Endpoints& ep, std::string_view client_id,
                              std::string_view refresh_token) {
  auto request = http::Request::post(token_endpoint(ep));
  request.form({{"client_id", std::string(client_id)},
                {"grant_type", "refresh_token"},
                {"refresh_token", std::string(refresh_token)},
                {"scope", std::string(kScope)}});
  return request;
}

// The HTTP status plays no part here, so a 200 reply with {"error":"server_error"} is a failure
// too.
bool has_error(const base::json::Value& reply) {
  return reply.is_object() && reply.contains("error");
}

}  // namespace

// Any other code, such as temporarily_unavailable, gives false, and the callers then keep the
// account.
bool refresh_token_rejected(const base::json::Value& reply) {
  auto error = base::json::text_member(reply, "error");
  return error && (*error == "invalid_grant" || *error == "interaction_required");
}

std::optional<auth::MsStatus> stored_status(const auth::SecretStore& secrets) {
  auto identity = auth::load_ms_identity(secrets);
  if (!identity) return std::nullopt;
  std::optional<auth::Profile> profile;
  // Without a stored session the profile stays empty; the identity alone is enough for a status.
  if (auto session = auth::load_session(secrets)) profile = session->profile;
  return auth::MsStatus{std::move(*identity), std::move(profile), std::nullopt};
}

Renewal refresh_microsoft(std::string_view client_id, const http::Client& client,
                          const endpoints::Endpoints& ep, accounts::AccountStore& accounts,
                          const base::Clock& clock) {
  if (!client_id_configured(client_id)) return {};
  auto refresh_token = auth::read_secret(accounts.secrets(), auth::kRefreshTokenEntry);
  if (!refresh_token) return {};

  auto reply = send_for_json(client, refresh_request(ep, client_id, *refresh_token));
  // A failed connection says nothing about the token, so nothing is removed.
  if (!reply) return {stored_status(accounts.secrets())};
  // Must come before has_error, which needs a parsed value. The account stays stored in this case
  // too.
  if (!reply->json) return {};
  if (has_error(*reply->json)) {
    // Only a refusal of the token itself ends the sign-in; an outage keeps
    // the token for the next try.
    if (refresh_token_rejected(*reply->json)) {
      accounts.sign_out();
      return {std::nullopt, true};
    }
    return {stored_status(accounts.secrets())};
  }
  // Tested after the error member, so that a 400 with invalid_grant is seen as a rejected token
  // and not just as a bad status.
  if (!reply->success()) return {stored_status(accounts.secrets())};

  // When a later service in this chain fails, the new refresh token has already been stored. The
  // status is therefore read from the store again and not from a value taken earlier.
  auto session = xbox_minecraft_sign_in(client, ep, accounts, *reply->json, clock);
  if (!session) return {stored_status(accounts.secrets())};
  auto status = finish_microsoft_sign_in(accounts.secrets(), session);
  if (!status) return {stored_status(accounts.secrets())};
  return {std::move(*status)};
}

base::Result<auth::Session> session_for_play(const config::LauncherConfig& config,
                                             const http::Client& client,
                                             const endpoints::Endpoints& ep,
                                             accounts::AccountStore& accounts,
                                             const base::Clock& clock) {
  // No `expired` is passed, so a rejected token still signs the account out but calls nobody.
  return session_for_play(config, client, ep, accounts, clock,
                          auth::load_session(accounts.secrets()));
}

namespace {

base::Result<auth::Session> refreshed_session(
    const config::LauncherConfig& config, const http::Client& client,
    const endpoints::Endpoints& ep, accounts::AccountStore& accounts, const base::Clock& clock,
    std::optional<auth::Session> stored, const std::function<void()>& expired) {
  // Strictly more than the margin: at 1700000000 a session that ends at 1700000121 is used, and
  // one that ends at 1700000120 is renewed. The margin is added to the present time, because
  // taking it from a small unsigned expires_at would wrap.
  if (stored && stored->expires_at > expiry_after(clock.unix_millis(), kSessionMarginSeconds))
    return std::move(*stored);
  // Comes after the stored session, so a session that is still good can be played without a client
  // id.
  if (!client_id_configured(config.azure_client_id))
    return base::fail(base::Error(base::ErrorKind::not_configured, std::string(kNoClientIdText))
                          .because(base::Reason::signin_off));
  auto refresh_token = auth::read_secret(accounts.secrets(), auth::kRefreshTokenEntry);
  if (!refresh_token) return base::fail(base::ErrorKind::refused, std::string(kNotSignedInText));

  TM_ASSIGN_OR_RETURN(auto reply, send_for_json(client, refresh_request(ep, config.azure_client_id,
                                                                        *refresh_token)));
  if (!reply.json) return base::fail(base::ErrorKind::server, std::string(http::kDecodeErrorText));
  if (has_error(*reply.json)) {
    if (refresh_token_rejected(*reply.json)) {
      // The sign-out comes before the callback, so a callback that looks at the store finds the
      // account already gone. The test of `expired` is needed because calling an empty
      // std::function throws.
      accounts.sign_out();
      if (expired) expired();
      return base::fail(base::ErrorKind::refused, std::string(kSessionExpiredText));
    }
    return base::fail(base::ErrorKind::server, std::string(kMicrosoftUnavailableText));
  }
  if (!reply.success()) return std::unexpected(reply.status_error());
  return xbox_minecraft_sign_in(client, ep, accounts, *reply.json, clock);
}

}  // namespace

base::Result<auth::Session> session_for_play(
    const config::LauncherConfig& config, const http::Client& client,
    const endpoints::Endpoints& ep, accounts::AccountStore& accounts, const base::Clock& clock,
    std::optional<auth::Session> stored, const std::function<void()>& expired) {
  auto session = refreshed_session(config, client, ep, accounts, clock, std::move(stored), expired);
  // Marks every error of refreshed_session as coming from the sign-in service in one place, so its
  // separate returns need not do so.
  if (!session) return base::fail(std::move(session.error()).told_by(base::Service::signin));
  return session;
}

}  // namespace signin::ms
