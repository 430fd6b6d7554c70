/*
 * Turns each stage of the sign-in into one request and reads the next token, or the game profile,
 * out of the reply. Both XSTS requests come from one builder and differ in the relying party they
 * name. Where a hop reports errors, the order of its checks decides which text the player sees:
 * refusals with a text of their own come before the plain status check, and required fields are
 * looked up after it. Size limits are checked last, on the values about to be handed on. No state
 * is shared between calls, so the caller has to pass each result to the next hop.
 */
#include "launcher/src/signin/ms/xbox_hops.h"

#include "launcher/src/signin/ms/service_call.h"

namespace signin::ms {

namespace json = base::json;

namespace {

// Identifiers the Xbox services expect; they name the services, not where
// we reach them, so they stay as published whatever the endpoint table says.
constexpr std::string_view kSiteName = "user.auth.xboxlive.com";
// The relying party names the service a token is meant for, so swapping two of these yields a
// token for the wrong one.
constexpr std::string_view kUserAuthRelyingParty = "http://auth.xboxlive.com";
constexpr std::string_view kXboxLiveRelyingParty = "http://xboxlive.com";
constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

// Keys are written in byte order without spaces, so equal bodies give equal text whatever order
// the members were set in; the tests compare that text literally.
http::Request xbox_post(std::string url, const json::Value& body) {
  auto request = http::Request::post(std::move(url));
  request.header("Accept", "application/json");
  request.json(json::write(body, json::Layout::compact, json::KeyOrder::byte_order));
  return request;
}

// The XSTS request for either relying party; the user token stays usable for both, so one Xbox
// Live sign-in serves two calls.
http::Request xsts_request(const endpoints::Endpoints& ep, const XboxUserToken& user,
                           std::string_view relying_party) {
  json::Value body = json::Value::object();
  // The token is wrapped in an explicit array because the service takes a list even for one:
  // "UserTokens":["xbl-token"].
  body["Properties"] = {{"SandboxId", "RETAIL"}, {"UserTokens", json::Value::array({user.token})}};
  body["RelyingParty"] = relying_party;
  body["TokenType"] = "JWT";
  return xbox_post(ep.xbox_xsts + "/xsts/authorize", body);
}

// The first element of DisplayClaims.xui when it is an object.
const json::Value* first_xui(const json::Value& reply) {
  // Each level is checked for its type before the next is looked up, and the list for being
  // non-empty before element 0 is taken. The pointer points into `reply`, which must outlive it.
  // {"DisplayClaims":{"xui":[{"uhs":"h"}]}} gives {"uhs":"h"}.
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
  // Text such as "2148916233", a negative -5 and a fraction all count as no refusal, and the hop
  // then goes on to judge the status.
  if (it == reply.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The body of a reply the hop reads whatever its status. Error: `lead` and
// the reader's text.
base::Result<const json::Value*> readable(const ServiceReply& reply, std::string_view lead) {
  // The returned pointer points into `reply`, so callers keep the reply in a local for as long as
  // they read the answer.
  if (!reply.json) return base::fail(base::ErrorKind::server, std::string(lead) + reply.json_error);
  return &*reply.json;
}

// The skin url of the first element of `skins` whose state is "ACTIVE".
std::optional<std::string> active_skin(const json::Value& profile) {
  if (!profile.is_object()) return std::nullopt;
  auto skins = profile.find("skins");
  if (skins == profile.end() || !skins->is_array()) return std::nullopt;
  // The first active skin settles the answer even when it has no url: the result is then none, and
  // a later active skin is not tried.
  for (const auto& skin : *skins) {
    if (skin.is_object() &&
        json::text_member(skin, "state") == std::optional<std::string>("ACTIVE"))
      return json::text_member(skin, "url");
  }
  return std::nullopt;
}

}  // namespace

base::Result<MicrosoftTokens> microsoft_tokens(const json::Value& token_reply) {
  auto access_token = json::text_member(token_reply, "access_token");
  if (!access_token) return base::fail(base::ErrorKind::server, std::string(kNoMsTokenText));
  MicrosoftTokens tokens{std::move(*access_token), json::text_member(token_reply, "refresh_token")};
  // A missing refresh token is measured as empty text and passes. One that is too long fails the
  // whole hop, even beside a good access token, so the caller never gets to store it.
  TM_RETURN_IF_ERROR(refuse_oversized({tokens.access_token, tokens.refresh_token.value_or("")},
                                      token_too_long_text("Microsoft")));
  return tokens;
}

base::Result<XboxUserToken> xbox_user_token(const http::Client& client,
                                            const endpoints::Endpoints& ep,
                                            const MicrosoftTokens& microsoft) {
  json::Value body = json::Value::object();
  // The ticket is the access token behind a "d=" prefix, so "ms-at" is sent as "d=ms-at".
  body["Properties"] = {
      {"AuthMethod", "RPS"}, {"RpsTicket", "d=" + microsoft.access_token}, {"SiteName", kSiteName}};
  body["RelyingParty"] = kUserAuthRelyingParty;
  body["TokenType"] = "JWT";
  TM_ASSIGN_OR_RETURN(
      auto reply, send_for_json(client, xbox_post(ep.xbox_user_auth + "/user/authenticate", body),
                                UnreadBody::reply));
  // The body is judged before the status, so an error page that is not JSON is reported with the
  // reader's text and not with its status code.
  TM_ASSIGN_OR_RETURN(const json::Value* answer, readable(reply, "Xbox Live: "));
  if (!reply.success()) return std::unexpected(reply.status_error().with_lead("Xbox Live: "));
  auto token = json::text_member(*answer, "Token");
  if (!token) return base::fail(base::ErrorKind::server, std::string(kXboxNoTokenText));
  TM_RETURN_IF_ERROR(refuse_oversized({*token}, token_too_long_text("Xbox Live")));
  return XboxUserToken{std::move(*token)};
}

std::optional<XboxIdentity> xbox_identity(const http::Client& client,
                                          const endpoints::Endpoints& ep,
                                          const XboxUserToken& user) {
  // Every failure below becomes none instead of an error, which lets the caller skip storing an
  // identity and carry on.
  auto reply = send_for_json(client, xsts_request(ep, user, kXboxLiveRelyingParty));
  if (!reply || !reply->json || !reply->success()) return std::nullopt;
  const auto* xui = first_xui(*reply->json);
  if (!xui) return std::nullopt;
  auto gamertag = json::text_member(*xui, "gtg");
  if (!gamertag) return std::nullopt;
  // A missing xid becomes empty text here, while minecraft_xsts_token uses "0".
  XboxIdentity identity{std::move(*gamertag), json::text_member(*xui, "xid").value_or("")};
  // The error text is left empty because the error itself is dropped.
  if (!refuse_oversized({identity.gamertag, identity.xuid}, {})) return std::nullopt;
  return identity;
}

// Two codes share the adult-verification text. A code without a case is shown by its number, so 5
// gives "XSTS-fout 5".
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

base::Result<XstsToken> minecraft_xsts_token(const http::Client& client,
                                             const endpoints::Endpoints& ep,
                                             const XboxUserToken& user) {
  TM_ASSIGN_OR_RETURN(
      auto reply,
      send_for_json(client, xsts_request(ep, user, kMinecraftRelyingParty), UnreadBody::reply));
  TM_ASSIGN_OR_RETURN(const json::Value* answer, readable(reply, "XSTS: "));
  // A refusal comes as a body with XErr, with whatever status.
  if (auto xerr = xerr_of(*answer))
    return base::fail(base::ErrorKind::refused, xsts_error_text(*xerr));
  // Reached when the body names no XErr; a failed status is then refused even if the body holds a
  // token.
  if (!reply.success()) return std::unexpected(reply.status_error().with_lead("XSTS: "));
  auto token = json::text_member(*answer, "Token");
  if (!token) return base::fail(base::ErrorKind::server, std::string(kXstsNoTokenText));
  const auto* xui = first_xui(*answer);
  // A reply without a usable xui ends in the missing-hash text. Past that check `xui` cannot be
  // null, which the xid lookup below relies on.
  auto user_hash = xui ? json::text_member(*xui, "uhs") : std::nullopt;
  if (!user_hash) return base::fail(base::ErrorKind::server, std::string(kXstsNoHashText));
  XstsToken xsts{std::move(*token), std::move(*user_hash),
                 json::text_member(*xui, "xid").value_or("0")};
  TM_RETURN_IF_ERROR(refuse_oversized({xsts.token, xsts.user_hash}, token_too_long_text("XSTS")));
  // Checked apart from the token and hash because an oversized user id gets the profile text
  // instead of the token text.
  TM_RETURN_IF_ERROR(refuse_oversized({xsts.xuid}, profile_too_large_text("XSTS")));
  return xsts;
}

base::Result<MinecraftToken> minecraft_login(const http::Client& client,
                                             const endpoints::Endpoints& ep,
                                             const XstsToken& xsts) {
  // Hash and token travel in one string, "XBL3.0 x=hash1;xsts-mc" for hash "hash1" and token
  // "xsts-mc"; both must come from the same XSTS reply.
  json::Value body = {{"identityToken", "XBL3.0 x=" + xsts.user_hash + ";" + xsts.token}};
  auto request = http::Request::post(ep.minecraft_services + "/authentication/login_with_xbox");
  request.json(json::write(body));
  TM_ASSIGN_OR_RETURN(auto reply, send_for_json(client, std::move(request), UnreadBody::reply));
  // This has to come before the body is read: a 403 whose body is cut off or not JSON must still
  // give the refusal text.
  if (reply.status == 403)
    return base::fail(base::ErrorKind::refused, std::string(kMinecraftRefusedText));
  TM_ASSIGN_OR_RETURN(const json::Value* answer, readable(reply, "Minecraft-login: "));
  if (!reply.success()) return std::unexpected(reply.status_error().with_lead("Minecraft-login: "));
  auto token = json::text_member(*answer, "access_token");
  if (!token) return base::fail(base::ErrorKind::server, std::string(kMinecraftNoTokenText));
  TM_RETURN_IF_ERROR(refuse_oversized({*token}, token_too_long_text("Minecraft")));
  MinecraftToken minecraft{std::move(*token)};
  // Having found a text token proves the answer is an object. A lifetime that is negative,
  // fractional or text leaves the default of 86400 seconds; 60 replaces it.
  if (auto it = answer->find("expires_in"); it != answer->end() && it->is_number_unsigned())
    minecraft.lifetime = it->get<std::uint64_t>();
  return minecraft;
}

base::Result<auth::Profile> minecraft_profile(const http::Client& client,
                                              const endpoints::Endpoints& ep,
                                              const MinecraftToken& minecraft) {
  auto request = http::Request::get(ep.minecraft_services + "/minecraft/profile");
  request.bearer_auth(minecraft.access_token);
  TM_ASSIGN_OR_RETURN(auto reply, send_for_json(client, std::move(request)));
  // A 404 means the account has no game profile, so it gets its own text before the general status
  // check can turn it into a plain failure.
  if (reply.status == 404)
    return base::fail(base::ErrorKind::refused, std::string(kNoJavaEditionText));
  if (!reply.success()) return std::unexpected(reply.status_error());
  if (!reply.json) return base::fail(base::ErrorKind::server, std::string(http::kDecodeErrorText));

  // Missing members become empty text here, so a missing id and an empty one meet the same check
  // below.
  auth::Profile profile{json::text_member(*reply.json, "id").value_or(""),
                        json::text_member(*reply.json, "name").value_or(""),
                        active_skin(*reply.json)};
  // A session without a player id could not start the game.
  if (profile.id.empty())
    return base::fail(base::ErrorKind::refused, std::string(kNoJavaEditionText));
  TM_RETURN_IF_ERROR(refuse_oversized({profile.id, profile.name, profile.skin_url.value_or("")},
                                      profile_too_large_text("Minecraft")));
  return profile;
}

}  // namespace signin::ms
