#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"
#include "launcher/src/settings_file/settings.h"

// Which way the player signs in, and who the player is, worked out from the
// configuration, the player's settings and what the credential store holds,
// all handed in by the caller.
namespace accounts {

// The two ways of signing in: the launcher's own Microsoft sign-in, or the
// website link and the official launcher.
enum class SignInMode { own_azure, official_launcher };

// Their texts, as the configuration's authMode and the page spell them.
inline constexpr std::string_view kOwnAzure = "own-azure";
inline constexpr std::string_view kOfficialLauncher = "official-launcher";
std::string_view mode_text(SignInMode mode);

// An azureClientId of this value means no Azure application is configured.
inline constexpr std::string_view kAzureClientIdPlaceholder = "VUL_IN_AZURE_CLIENT_ID";

// Whether azureClientId (trimmed) names an Azure application.
bool azure_client_configured(const config::LauncherConfig& config);

// own_azure when the configuration asks for it or a session is stored, an
// Azure client id is configured and the player (`user`, the settings) does
// not play through the official launcher; official_launcher otherwise.
SignInMode auth_mode(const config::LauncherConfig& config, const settings_file::Settings& user,
                     bool has_session);

// Whether the Microsoft sign-in is asked for (as for own_azure) while no
// Azure client id is configured: a build that is set up wrong.
bool azure_client_missing(const config::LauncherConfig& config, const settings_file::Settings& user,
                          bool has_session);

// What a series of decisions (one play) needs of the sign-in, read from the
// credential store once: every store call is a round trip to the keyring
// daemon, and one read also keeps the decisions of one play consistent.
struct SignInFacts {
  // The stored session; absent when there is none or the store could not be
  // asked (as load_session).
  std::optional<auth::Session> session;
  SignInMode mode = SignInMode::official_launcher;  // auth_mode's answer
  // Whether the website account is the player's identity for the community
  // features: a link token is stored and linkApiUrl is set.
  bool website_active = false;
  // The link token, read only when the session does not already settle that
  // the website account is not the identity.
  std::optional<std::string> link_token;

  // Whether the game starts with the player's own session (own_azure and a
  // stored session); the official launcher starts it otherwise.
  bool own_session() const { return mode == SignInMode::own_azure && session.has_value(); }
};
// `user` is the player's settings (for playViaOfficial); `secrets` holds the
// session and the link token.
SignInFacts read_sign_in_facts(const config::LauncherConfig& config,
                               const settings_file::Settings& user,
                               const auth::SecretStore& secrets);
// The same with the stored session already read (auth::load_session's answer).
SignInFacts sign_in_facts_with(const config::LauncherConfig& config,
                               const settings_file::Settings& user,
                               const auth::SecretStore& secrets,
                               std::optional<auth::Session> session);

// The current player's uuid: the session's profile id in mode own_azure,
// else the uuid of link.json, else empty.
std::string current_player_uuid(const SignInFacts& facts);

}  // namespace accounts
