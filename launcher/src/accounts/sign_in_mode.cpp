#include "launcher/src/accounts/sign_in_mode.h"

#include "base/text/text.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/settings_file/settings.h"

namespace accounts {

bool azure_client_configured(const config::LauncherConfig& config) {
  std::string_view id = base::trim(config.azure_client_id);
  return !id.empty() && id != kAzureClientIdPlaceholder;
}

namespace {

// Whether the configuration or a stored session asks for the Microsoft
// sign-in and the player has not chosen the official launcher.
bool microsoft_sign_in_wanted(const config::LauncherConfig& config,
                              const settings_file::Settings& user, bool has_session) {
  return (config.auth_mode == kOwnAzure || has_session) && !user.play_via_official;
}

std::string mode_for(const config::LauncherConfig& config, const settings_file::Settings& user,
                     bool has_session) {
  if (microsoft_sign_in_wanted(config, user, has_session) && azure_client_configured(config))
    return std::string(kOwnAzure);
  return std::string(kOfficialLauncher);
}

}  // namespace

SignInFacts read_sign_in_facts(const config::LauncherConfig& config,
                               const settings_file::Settings& user) {
  return sign_in_facts_with(config, user, auth::load_session());
}

SignInFacts sign_in_facts_with(const config::LauncherConfig& config,
                               const settings_file::Settings& user,
                               std::optional<auth::Session> session) {
  SignInFacts facts;
  facts.session = std::move(session);
  facts.mode = mode_for(config, user, facts.session.has_value());
  if (facts.own_session()) return facts;
  facts.link_token = weblink::load_link_token();
  facts.website_active = facts.link_token && !base::trim(config.link_api_url).empty();
  return facts;
}

std::string auth_mode(const config::LauncherConfig& config, const settings_file::Settings& user,
                      bool has_session) {
  return mode_for(config, user, has_session);
}

bool azure_client_missing(const config::LauncherConfig& config, const settings_file::Settings& user,
                          bool has_session) {
  return microsoft_sign_in_wanted(config, user, has_session) && !azure_client_configured(config);
}

std::string current_player_uuid(const SignInFacts& facts) {
  if (facts.own_session()) return facts.session->profile.id;
  return weblink::load_link_file().uuid.value_or("");
}

void sign_out() {
  auto lock = accounts::lock_azure_accounts();
  auth::delete_secret(auth::kMsIdentityEntry);
  if (auto session = auth::load_session()) {
    accounts::forget_azure_account(session->profile.id);
    return;
  }
  auth::delete_secret(auth::kSessionEntry);
  auth::delete_secret(auth::kRefreshTokenEntry);
}

}  // namespace accounts
