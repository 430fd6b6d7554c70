#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/events/events.h"
#include "launcher/src/settings_file/settings.h"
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

// Told when a renewal found that the Microsoft sign-in has run out (the
// token service refused the refresh token; the account is signed out by
// then). The commands send the page kSignInExpired with it.
using ExpiredReport = std::function<void()>;

// A record of the page's, or null.
template <class R>
struct OrNull {
  std::optional<R> value;
  static const base::json::Codec<OrNull>& codec() {
    static const base::json::Codec<OrNull> c = [] {
      const auto inner = base::json::nullable(base::json::record(R::table()));
      base::json::Codec<OrNull> out;
      out.read = [inner](base::json::Reader& r, OrNull& v) { return inner.read(r, v.value); };
      out.write = [inner](const OrNull& v) { return inner.write(v.value); };
      out.type = inner.type;
      out.nullable = true;
      out.shapes = inner.shapes;
      return out;
    }();
    return c;
  }
};

// Who is signed in when the launcher starts.
struct StartState {
  bool logged_in = false;
  std::optional<auth::MsStatus> ms;
  auth::LinkInfo link;
  static const base::json::Table<StartState>& table();
};

// The Microsoft status after a refresh (the account kept in `accounts`),
// then the website link (checked through `refresh_link` when a link token is
// stored and linkApiUrl is set; a uuid without a token is cleared).
base::Result<StartState> start_state(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const endpoints::Endpoints& endpoints,
                                     accounts::AccountStore& accounts, const base::Clock& clock,
                                     const LinkRefresher& refresh_link,
                                     const ExpiredReport& expired = {});
// The same with the website check of the link module (weblink::refresh_link).
base::Result<StartState> start_state(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const endpoints::Endpoints& endpoints,
                                     accounts::AccountStore& accounts, const base::Clock& clock,
                                     const ExpiredReport& expired = {});

// The Microsoft status after a refresh, or null.
base::Result<OrNull<auth::MsStatus>> ms_status(const config::LauncherConfig& config,
                                               const http::Client& client,
                                               const endpoints::Endpoints& endpoints,
                                               accounts::AccountStore& accounts,
                                               const base::Clock& clock,
                                               const ExpiredReport& expired = {});

// The player card: the profile of the session, the website link or the Xbox
// identity, with the skin as a data URL when one can be had; or null.
// `user` is the player's settings, `secrets` holds the session and identity.
base::Result<OrNull<auth::Profile>> current_profile(const config::LauncherConfig& config,
                                                    const settings_file::Settings& user,
                                                    const http::Client& client,
                                                    const endpoints::Endpoints& endpoints,
                                                    const auth::SecretStore& secrets,
                                                    const base::Clock& clock);

// Signs the current Microsoft account out; null.
base::Result<events::Nothing> logout(accounts::AccountStore& accounts);

// The browser sign-in from the page; brings the main window back once a
// code arrived. The new MsStatus, or the error text.
base::Result<auth::MsStatus> browser_login(const ms::SignInContext& context);

}  // namespace signin
