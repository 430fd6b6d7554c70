#include "launcher/src/signin/status_commands.h"

#include "base/text/text.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/signin/ms/refresh.h"
#include "launcher/src/signin/ms/xbox.h"
#include "launcher/src/skin/skin.h"

namespace auth::ms {

namespace {

Json status_json(const std::optional<MsStatus>& status) {
  return status ? Json(ms_status_to_json(*status)) : Json(nullptr);
}

}  // namespace

std::expected<Json, std::string> start_state(const config::LauncherConfig& config,
                                             const http::Client& client,
                                             const endpoints::Endpoints& endpoints,
                                             const LinkRefresher& refresh_link) {
  std::optional<MsStatus> ms;
  if (client_id_configured(config.azureClientId))
    ms = refresh_microsoft(config.azureClientId, client, endpoints);

  LinkInfo link;
  bool has_token = false;
  auto token = weblink::load_link_token_checked();
  if (!token) {
    // The credential store could not be asked: show no link, but drop nothing.
  } else if (*token) {
    has_token = true;
    if (!base::trim(config.linkApiUrl).empty() && refresh_link)
      link = refresh_link(client, config.linkApiUrl);
  } else {
    auto stored = weblink::load_link_file();
    if (stored.uuid || stored.name) {
      logs::log_line(kUnlinkedLogText);
      (void)weblink::unlink_locally();
    }
  }

  const bool logged_in = ms.has_value() || (has_token && link.uuid.has_value());
  Json reply = Json::object();
  reply["loggedIn"] = logged_in;
  reply["ms"] = status_json(ms);
  reply["link"] = link_info_to_json(link);
  return reply;
}

std::expected<Json, std::string> start_state(const config::LauncherConfig& config,
                                             const http::Client& client,
                                             const endpoints::Endpoints& endpoints) {
  return start_state(config, client, endpoints, [](const http::Client& c, std::string_view url) {
    return weblink::refresh_link(c, url);
  });
}

std::expected<Json, std::string> ms_status(const config::LauncherConfig& config,
                                           const http::Client& client,
                                           const endpoints::Endpoints& endpoints) {
  return status_json(refresh_microsoft(config.azureClientId, client, endpoints));
}

std::expected<Json, std::string> current_profile(const config::LauncherConfig& config,
                                                 const http::Client& client,
                                                 const endpoints::Endpoints& endpoints) {
  std::optional<Profile> profile;
  if (auth_mode(config) == kOwnAzure) {
    if (auto session = load_session()) profile = session->profile;
  }
  if (!profile) {
    auto stored = weblink::load_link_file();
    if (stored.uuid) profile = Profile{*stored.uuid, stored.name.value_or(""), std::nullopt};
  }
  if (!profile) {
    if (auto identity = load_ms_identity())
      profile = Profile{identity->xuid, identity->gamertag, std::nullopt};
  }
  if (!profile) return Json(nullptr);
  if (!profile->name.empty()) {
    if (auto skin = skin::lookup_skin(client, endpoints, profile->name))
      profile->skin_url = std::move(*skin);
  }
  return Json(profile_to_json(*profile));
}

std::expected<Json, std::string> logout() {
  sign_out();
  return Json(nullptr);
}

std::expected<Json, std::string> browser_login(const SignInContext& context) {
  auto status = finish_microsoft_sign_in(microsoft_sign_in(context, true));
  if (!status) return std::unexpected(status.error());
  return Json(ms_status_to_json(*status));
}

}  // namespace auth::ms
