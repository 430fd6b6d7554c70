#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/signin/ms/ms_login.h"

// Page commands for who is signed in: start_state, ms_status,
// current_profile, logout and browser_login.
namespace signin {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kUnlinkedLogText = "koppeling: uuid zonder token, opgeruimd";

// Checks the stored website link against the website and gives the record
// as it stands afterwards (it may unlink on the website's refusal). Given
// the shared client and linkApiUrl as configured.
using LinkRefresher =
    std::function<auth::LinkInfo(const http::Client& client, std::string_view link_api_url)>;

// {"loggedIn", "ms", "link"}: the Microsoft status after a refresh, then
// the website link (checked through `refresh_link` when a link token is
// stored and linkApiUrl is set; a uuid without a token is cleared).
base::Result<Json> start_state(const config::LauncherConfig& config, const http::Client& client,
                               const endpoints::Endpoints& endpoints,
                               const LinkRefresher& refresh_link);
// The same with the website check of the link module (weblink::refresh_link).
base::Result<Json> start_state(const config::LauncherConfig& config, const http::Client& client,
                               const endpoints::Endpoints& endpoints);

// The Microsoft status after a refresh, or null.
base::Result<Json> ms_status(const config::LauncherConfig& config, const http::Client& client,
                             const endpoints::Endpoints& endpoints);

// The player card: the profile of the session, the website link or the Xbox
// identity, with the skin as a data URL when one can be had; or null.
base::Result<Json> current_profile(const config::LauncherConfig& config, const http::Client& client,
                                   const endpoints::Endpoints& endpoints);

// Signs the current Microsoft account out; null.
base::Result<Json> logout();

// The browser sign-in from the page; brings the main window back once a
// code arrived. The new MsStatus, or the error text.
base::Result<Json> browser_login(const ms::SignInContext& context);

}  // namespace signin
