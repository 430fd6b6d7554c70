/*
 * Decides whether the launcher signs in with its own Microsoft client or relies on the official
 * launcher, and gathers the facts that follow from that choice. auth_mode() and
 * azure_client_missing() share one test of what is wanted, so the two cannot disagree about it.
 */
#include "launcher/src/accounts/sign_in_mode.h"

#include "base/text/text.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/settings_file/settings.h"

namespace accounts {

std::string_view mode_text(SignInMode mode) {
  switch (mode) {
    case SignInMode::own_azure:
      return kOwnAzure;
    case SignInMode::official_launcher:
      return kOfficialLauncher;
  }
  // Reached only by a value that is none of the enumerators.
  return kOfficialLauncher;
}

bool azure_client_configured(const config::LauncherConfig& config) {
  std::string_view id = base::trim(config.azure_client_id);
  // The placeholder counts as no id, so a configuration that was never filled in does not select
  // the Microsoft sign-in.
  return !id.empty() && id != kAzureClientIdPlaceholder;
}

namespace {

// Whether the configuration or a stored session asks for the Microsoft
// sign-in and the player has not chosen the official launcher.
bool microsoft_sign_in_wanted(const config::LauncherConfig& config,
                              const settings_file::Settings& user, bool has_session) {
  // The player's choice wins: with `play_via_official` set, neither the configured mode nor a
  // stored session counts.
  return (config.auth_mode == kOwnAzure || has_session) && !user.play_via_official;
}

}  // namespace

SignInFacts read_sign_in_facts(const config::LauncherConfig& config,
                               const settings_file::Settings& user,
                               const auth::SecretStore& secrets) {
  return sign_in_facts_with(config, user, secrets, auth::load_session(secrets));
}

SignInFacts sign_in_facts_with(const config::LauncherConfig& config,
                               const settings_file::Settings& user,
                               const auth::SecretStore& secrets,
                               std::optional<auth::Session> session) {
  SignInFacts facts;
  facts.session = std::move(session);
  // Asks `facts.session`, not the parameter, which has been moved from by now.
  facts.mode = auth_mode(config, user, facts.session.has_value());
  // With an own session the link token is not read, and both link fields keep their initial
  // values.
  if (facts.own_session()) return facts;
  facts.link_token = weblink::load_link_token(secrets);
  // A token alone is not enough; a blank API address leaves the website inactive.
  facts.website_active = facts.link_token && !base::trim(config.link_api_url).empty();
  return facts;
}

SignInMode auth_mode(const config::LauncherConfig& config, const settings_file::Settings& user,
                     bool has_session) {
  if (microsoft_sign_in_wanted(config, user, has_session) && azure_client_configured(config))
    return SignInMode::own_azure;
  return SignInMode::official_launcher;
}

bool azure_client_missing(const config::LauncherConfig& config, const settings_file::Settings& user,
                          bool has_session) {
  // When the Microsoft sign-in is wanted, either this is true or auth_mode() gives own_azure,
  // never both. It tells a missing client id apart from a choice for the official launcher, which
  // auth_mode() reports alike.
  return microsoft_sign_in_wanted(config, user, has_session) && !azure_client_configured(config);
}

std::string current_player_uuid(const SignInFacts& facts) {
  // own_session() has to imply a stored session, because it is dereferenced without another check.
  if (facts.own_session()) return facts.session->profile.id;
  return weblink::load_link_file().uuid.value_or("");
}

}  // namespace accounts
