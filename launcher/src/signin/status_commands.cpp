/*
 * Answers who is signed in and carries out signing in and out. start_state and ms_status both
 * renew the Microsoft sign-in through renewed_status; start_state adds the link to it, while
 * current_profile works from stored data and goes to the network only for the skin. The credential
 * store is the state they share, reached through the account store or directly. Signing in and out
 * is left to the ms functions and the account store.
 */
#include "launcher/src/signin/status_commands.h"

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/signin/ms/refresh.h"
#include "launcher/src/signin/ms/xbox.h"
#include "launcher/src/skin/skin.h"

namespace signin {

namespace {

// The renewed status; tells `expired` when the sign-in ran out.
std::optional<auth::MsStatus> renewed_status(const config::LauncherConfig& config,
                                             const http::Client& client,
                                             const endpoints::Endpoints& endpoints,
                                             accounts::AccountStore& accounts,
                                             const base::Clock& clock,
                                             const ExpiredReport& expired) {
  auto renewal = ms::refresh_microsoft(config.azure_client_id, client, endpoints, accounts, clock);
  // The callback may be empty. It runs before the status is returned, so the caller hears of the
  // expiry first.
  if (renewal.expired && expired) expired();
  return std::move(renewal.status);
}

}  // namespace

const base::json::Table<StartState>& StartState::table() {
  namespace json = base::json;
  // Built on the first call and kept, so the returned reference stays valid. "ms" has to be
  // present but may be null, which stands for no Microsoft sign-in.
  static const json::Table<StartState> table{
      "StartState",
      {json::required_field("loggedIn", &StartState::logged_in),
       json::required_field("ms", &StartState::ms,
                            json::nullable(json::record(auth::MsStatus::table()))),
       json::required_field("link", &StartState::link, json::record(auth::LinkInfo::table()))},
      {},
      false};
  return table;
}

// Puts the state together from two independent halves. A renewal that gives no status or a store
// that cannot be read leaves its half empty and does not turn into an error.
base::Result<StartState> start_state(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const endpoints::Endpoints& endpoints,
                                     accounts::AccountStore& accounts, const base::Clock& clock,
                                     const LinkRefresher& refresh_link,
                                     const ExpiredReport& expired) {
  std::optional<auth::MsStatus> ms;
  // Without a configured client id no renewal is tried, and `ms` stays empty.
  if (ms::client_id_configured(config.azure_client_id))
    ms = renewed_status(config, client, endpoints, accounts, clock, expired);

  auth::LinkInfo link;
  bool has_token = false;
  // Three outcomes are kept apart: the store failed, it holds a token, or it answered that there
  // is none. Only the last may lead to unlinking; treating a failure as "none" would throw away a
  // link that still exists.
  auto token = weblink::load_link_token_checked(accounts.secrets());
  if (!token) {
    // The credential store could not be asked: show no link, but drop nothing.
  } else if (*token) {
    has_token = true;
    // With no address or no refresher the link stays empty although has_token is true, so the link
    // does not count as logged in below.
    if (!base::trim(config.link_api_url).empty() && refresh_link)
      link = refresh_link(client, config.link_api_url);
  } else {
    auto stored = weblink::load_link_file();
    // A link file without its token is a leftover. Either a uuid or a name in it is enough to
    // clear it.
    if (stored.uuid || stored.name) {
      logs::log_line(kUnlinkedLogText);
      (void)weblink::unlink_locally(accounts.secrets());
    }
  }

  // Worked out before `ms` and `link` are moved from. A token whose refresh gave no uuid does not
  // count: with no Microsoft status the result is then false.
  const bool logged_in = ms.has_value() || (has_token && link.uuid.has_value());
  return StartState{logged_in, std::move(ms), std::move(link)};
}

base::Result<StartState> start_state(const config::LauncherConfig& config,
                                     const http::Client& client,
                                     const endpoints::Endpoints& endpoints,
                                     accounts::AccountStore& accounts, const base::Clock& clock,
                                     const ExpiredReport& expired) {
  // Supplies the real link refresher. The lambda keeps its own copy of what secrets() returns,
  // because the refresher is handed only a client and an address.
  return start_state(
      config, client, endpoints, accounts, clock,
      [secrets = accounts.secrets()](const http::Client& c, std::string_view url) {
        return weblink::refresh_link(c, secrets, url);
      },
      expired);
}

// Unlike start_state, this does not look at the client id first but always asks for the renewal.
base::Result<OrNull<auth::MsStatus>> ms_status(const config::LauncherConfig& config,
                                               const http::Client& client,
                                               const endpoints::Endpoints& endpoints,
                                               accounts::AccountStore& accounts,
                                               const base::Clock& clock,
                                               const ExpiredReport& expired) {
  return OrNull<auth::MsStatus>{
      renewed_status(config, client, endpoints, accounts, clock, expired)};
}

// Tries three sources and takes the first that gives a profile: the stored session, the link file,
// the Xbox identity. Nothing is renewed here. With none of them the result is null, not an error.
base::Result<OrNull<auth::Profile>> current_profile(const config::LauncherConfig& config,
                                                    const settings_file::Settings& user,
                                                    const http::Client& client,
                                                    const endpoints::Endpoints& endpoints,
                                                    const auth::SecretStore& secrets,
                                                    const base::Clock& clock) {
  std::optional<auth::Profile> profile;
  // A stored session counts only while the sign-in mode is own_azure. In another mode it is passed
  // over and the link file comes next.
  if (auto session = auth::load_session(secrets);
      session && accounts::auth_mode(config, user, true) == accounts::SignInMode::own_azure) {
    profile = session->profile;
  }
  if (!profile) {
    auto stored = weblink::load_link_file();
    // A link file with just a name is skipped; one with just a uuid gives a profile with an empty
    // name.
    if (stored.uuid) profile = auth::Profile{*stored.uuid, stored.name.value_or(""), std::nullopt};
  }
  if (!profile) {
    // The id of this profile is the xuid, not a Minecraft profile id.
    if (auto identity = auth::load_ms_identity(secrets))
      profile = auth::Profile{identity->xuid, identity->gamertag, std::nullopt};
  }
  if (!profile) return OrNull<auth::Profile>{};
  // The skin is looked up by name, so an empty name skips it. A lookup without a result leaves
  // skin_url as it was, which for a session profile is the stored one.
  if (!profile->name.empty()) {
    if (auto skin = skin::lookup_skin(client, endpoints, profile->name, clock))
      profile->skin_url = std::move(*skin);
  }
  return OrNull<auth::Profile>{std::move(profile)};
}

base::Result<events::Nothing> logout(accounts::AccountStore& accounts) {
  accounts.sign_out();
  return events::Nothing{};
}

base::Result<auth::MsStatus> browser_login(const ms::SignInContext& context) {
  auto signed_in = ms::microsoft_sign_in(context, true);
  // A failed sign-in returns here, so the identity is approved only for a session that was really
  // obtained.
  TM_RETURN_IF_ERROR(signed_in);  // a sign-in that got through had the account store
  return ms::finish_microsoft_sign_in(context.accounts->secrets(), signed_in);
}

}  // namespace signin
