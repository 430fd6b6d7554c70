#include "launcher/src/signin/ms/xbox.h"

#include <optional>

#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/signin/ms/service_call.h"

namespace signin::ms {

namespace json = base::json;

namespace {

// Identifiers the Xbox services expect; they name the services, not where
// we reach them, so they stay as published whatever the endpoint table says.
constexpr std::string_view kSiteName = "user.auth.xboxlive.com";
constexpr std::string_view kUserAuthRelyingParty = "http://auth.xboxlive.com";
constexpr std::string_view kXboxLiveRelyingParty = "http://xboxlive.com";
constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

constexpr std::uint64_t kDefaultLifetime = 86400;

http::Request xbox_post(std::string url, const json::Value& body) {
  auto request = http::Request::post(std::move(url));
  request.header("Accept", "application/json");
  request.json(json::write(body, json::Layout::compact, json::KeyOrder::byte_order));
  return request;
}

json::Value xsts_body(std::string_view user_token, std::string_view relying_party) {
  json::Value body = json::Value::object();
  body["Properties"] = {{"SandboxId", "RETAIL"}, {"UserTokens", json::Value::array({user_token})}};
  body["RelyingParty"] = relying_party;
  body["TokenType"] = "JWT";
  return body;
}

// The first element of DisplayClaims.xui when it is an object.
const json::Value* first_xui(const json::Value& reply) {
  if (!reply.is_object()) return nullptr;
  auto claims = reply.find("DisplayClaims");
  if (claims == reply.end() || !claims->is_object()) return nullptr;
  auto xui = claims->find("xui");
  if (xui == claims->end() || !xui->is_array() || xui->empty() || !(*xui)[0].is_object())
    return nullptr;
  return &(*xui)[0];
}

// A refusal only when XErr is a non-negative whole number.
std::optional<std::uint64_t> xerr_of(const json::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("XErr");
  if (it == reply.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::string xsts_error_text(std::uint64_t xerr) {
  switch (xerr) {
    case 2148916233ULL:
      return "Dit Microsoft-account heeft geen Xbox-profiel. Maak er een aan op " +
             std::string(kXboxWebsite) + " en probeer opnieuw.";
    case 2148916235ULL:
      return "Xbox Live is niet beschikbaar in jouw land.";
    case 2148916236ULL:
    case 2148916237ULL:
      return "Dit account moet eerst volwassen-verificatie doen op " + std::string(kXboxWebsite) +
             ".";
    case 2148916238ULL:
      return "Dit is een kinderaccount; een ouder moet het toevoegen aan een Microsoft-gezin.";
    default:
      return "XSTS-fout " + std::to_string(xerr);
  }
}

base::Result<auth::Session> xbox_minecraft_sign_in(const http::Client& client,
                                                   const endpoints::Endpoints& ep,
                                                   const json::Value& token_reply,
                                                   const base::Clock& clock) {
  // The Microsoft access token.
  auto ms_token = base::json::text_member(token_reply, "access_token");
  if (!ms_token) return base::fail(base::ErrorKind::server, std::string(kNoMsTokenText));
  auto refresh_token = base::json::text_member(token_reply, "refresh_token");
  TM_RETURN_IF_ERROR(
      refuse_oversized({*ms_token, refresh_token.value_or("")}, token_too_long_text("Microsoft")));

  // A new refresh token is kept even when a later step fails, so the next
  // refresh does not use one Microsoft has already replaced.
  if (refresh_token) {
    if (auto stored = auth::write_secret(auth::kRefreshTokenEntry, *refresh_token); !stored) {
      return base::fail(stored);
    }
  }

  // Xbox Live user token.
  json::Value user_body = json::Value::object();
  user_body["Properties"] = {
      {"AuthMethod", "RPS"}, {"RpsTicket", "d=" + *ms_token}, {"SiteName", kSiteName}};
  user_body["RelyingParty"] = kUserAuthRelyingParty;
  user_body["TokenType"] = "JWT";
  TM_ASSIGN_OR_RETURN(
      auto user_reply,
      send_for_json(client, xbox_post(ep.xbox_user_auth + "/user/authenticate", user_body),
                    UnreadBody::reply));
  if (!user_reply.json)
    return base::fail(base::ErrorKind::server, "Xbox Live: " + user_reply.json_error);
  if (!user_reply.success())
    return std::unexpected(user_reply.status_error().with_lead("Xbox Live: "));
  auto user_token = base::json::text_member(*user_reply.json, "Token");
  if (!user_token) return base::fail(base::ErrorKind::server, std::string(kXboxNoTokenText));
  TM_RETURN_IF_ERROR(refuse_oversized({*user_token}, token_too_long_text("Xbox Live")));

  // Gamertag and Xbox user id, best effort.
  auto xbl_reply = send_for_json(client, xbox_post(ep.xbox_xsts + "/xsts/authorize",
                                                   xsts_body(*user_token, kXboxLiveRelyingParty)));
  if (xbl_reply && xbl_reply->json && xbl_reply->success()) {
    if (const auto* xui = first_xui(*xbl_reply->json)) {
      auto gamertag = base::json::text_member(*xui, "gtg");
      const std::string xid = base::json::text_member(*xui, "xid").value_or("");
      // Best effort: an oversized identity is passed over like a missing one.
      if (gamertag && refuse_oversized({*gamertag, xid}, {})) {
        auto stored = auth::load_ms_identity();
        auth::save_ms_identity(
            auth::MsIdentity{*gamertag, xid, stored ? stored->minecraft_approved : false});
      }
    }
  }

  // XSTS token for the game services.
  TM_ASSIGN_OR_RETURN(auto mc_xsts,
                      send_for_json(client,
                                    xbox_post(ep.xbox_xsts + "/xsts/authorize",
                                              xsts_body(*user_token, kMinecraftRelyingParty)),
                                    UnreadBody::reply));
  if (!mc_xsts.json) return base::fail(base::ErrorKind::server, "XSTS: " + mc_xsts.json_error);
  if (auto xerr = xerr_of(*mc_xsts.json))
    return base::fail(base::ErrorKind::refused, xsts_error_text(*xerr));
  if (!mc_xsts.success()) return std::unexpected(mc_xsts.status_error().with_lead("XSTS: "));
  auto xsts_token = base::json::text_member(*mc_xsts.json, "Token");
  if (!xsts_token) return base::fail(base::ErrorKind::server, std::string(kXstsNoTokenText));
  const auto* xui = first_xui(*mc_xsts.json);
  auto user_hash = xui ? base::json::text_member(*xui, "uhs") : std::nullopt;
  if (!user_hash) return base::fail(base::ErrorKind::server, std::string(kXstsNoHashText));
  std::string xuid = xui ? base::json::text_member(*xui, "xid").value_or("0") : "0";
  TM_RETURN_IF_ERROR(refuse_oversized({*xsts_token, *user_hash}, token_too_long_text("XSTS")));
  TM_RETURN_IF_ERROR(refuse_oversized({xuid}, profile_too_large_text("XSTS")));

  // Game services login.
  json::Value login_body = {{"identityToken", "XBL3.0 x=" + *user_hash + ";" + *xsts_token}};
  auto login_request =
      http::Request::post(ep.minecraft_services + "/authentication/login_with_xbox");
  login_request.json(json::write(login_body));
  TM_ASSIGN_OR_RETURN(auto login,
                      send_for_json(client, std::move(login_request), UnreadBody::reply));
  if (login.status == 403)
    return base::fail(base::ErrorKind::refused, std::string(kMinecraftRefusedText));
  if (!login.json)
    return base::fail(base::ErrorKind::server, "Minecraft-login: " + login.json_error);
  if (!login.success()) return std::unexpected(login.status_error().with_lead("Minecraft-login: "));
  auto mc_token = base::json::text_member(*login.json, "access_token");
  if (!mc_token) return base::fail(base::ErrorKind::server, std::string(kMinecraftNoTokenText));
  TM_RETURN_IF_ERROR(refuse_oversized({*mc_token}, token_too_long_text("Minecraft")));
  std::uint64_t lifetime = kDefaultLifetime;
  if (auto it = login.json->find("expires_in");
      it != login.json->end() && it->is_number_unsigned()) {
    lifetime = it->get<std::uint64_t>();
  }

  // The player's profile.
  auto profile_request = http::Request::get(ep.minecraft_services + "/minecraft/profile");
  profile_request.bearer_auth(*mc_token);
  TM_ASSIGN_OR_RETURN(auto profile_reply, send_for_json(client, std::move(profile_request)));
  if (profile_reply.status == 404)
    return base::fail(base::ErrorKind::refused, std::string(kNoJavaEditionText));
  if (!profile_reply.success()) return std::unexpected(profile_reply.status_error());
  if (!profile_reply.json)
    return base::fail(base::ErrorKind::server, std::string(http::kDecodeErrorText));
  const auto& profile_json = *profile_reply.json;

  // A session without a player id could not start the game: the account
  // has no game profile.
  auth::Profile profile;
  profile.id = base::json::text_member(profile_json, "id").value_or("");
  if (profile.id.empty())
    return base::fail(base::ErrorKind::refused, std::string(kNoJavaEditionText));
  profile.name = base::json::text_member(profile_json, "name").value_or("");
  if (profile_json.is_object()) {
    if (auto skins = profile_json.find("skins"); skins != profile_json.end() && skins->is_array()) {
      for (const auto& skin : *skins) {
        if (skin.is_object() &&
            base::json::text_member(skin, "state") == std::optional<std::string>("ACTIVE")) {
          profile.skin_url = base::json::text_member(skin, "url");
          break;
        }
      }
    }
  }
  TM_RETURN_IF_ERROR(refuse_oversized({profile.id, profile.name, profile.skin_url.value_or("")},
                                      profile_too_large_text("Minecraft")));

  // 9, 10. Store the session as the current account's and remember the account.
  auth::Session session{*mc_token, expiry_after(clock.unix_millis(), lifetime), std::move(profile),
                        std::move(xuid)};
  auto lock = accounts::lock_azure_accounts();
  if (auto stored = auth::replace_current_session(auth::session_to_json(session),
                                                  session.profile.id, refresh_token);
      !stored) {
    return base::fail(stored);
  }
  // A failure to update the list of remembered accounts does not undo the sign-in.
  (void)accounts::remember_azure_account(session);
  return session;
}

base::Result<auth::MsStatus> finish_microsoft_sign_in(const base::Result<auth::Session>& result) {
  TM_RETURN_IF_ERROR(result);
  auto identity = auth::load_ms_identity().value_or(
      auth::MsIdentity{result->profile.name, result->xuid, false});
  identity.minecraft_approved = true;
  auth::save_ms_identity(identity);
  return auth::MsStatus{std::move(identity), result->profile, std::nullopt};
}

}  // namespace signin::ms
