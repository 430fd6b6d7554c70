#pragma once

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"
#include "webshell/app_handle.h"

// Microsoft sign-in inside the launcher: authorization code with PKCE in a
// window of its own that shows Microsoft's pages, the redirect caught before
// it loads, the code exchanged for tokens, then the Xbox and game services.
namespace signin::ms {

inline constexpr std::string_view kLoginWindowLabel = "mslogin";
inline constexpr std::string_view kLoginWindowTitle = "Inloggen met Microsoft - ZELK";
inline constexpr int kLoginWindowWidth = 520;
inline constexpr int kLoginWindowHeight = 720;
inline constexpr std::string_view kScope = "XboxLive.signin offline_access";

inline constexpr std::string_view kNoClientIdText =
    "Geen Azure client-id ingesteld. Zie docs/AZURE_SETUP.md (launcher.json of "
    "TAVENMOOR_AZURE_CLIENT_ID).";
inline constexpr std::string_view kCancelledText = "Inloggen geannuleerd.";
inline constexpr std::string_view kNoCodeText = "Microsoft gaf geen code terug.";
inline constexpr std::string_view kStateMismatchText =
    "Ongeldig antwoord van Microsoft (state klopt niet), probeer opnieuw.";
inline constexpr std::string_view kExchangeFailedText = "Code inwisselen mislukt.";
inline constexpr std::string_view kWindowFailedPrefix = "Inlogvenster openen mislukt: ";

// Whether the configured client id names an Azure application (not blank,
// not the placeholder).
bool client_id_configured(std::string_view client_id);

// Addresses of the identity platform in the endpoint table `ep`.
std::string authorize_endpoint(const endpoints::Endpoints& ep);
std::string token_endpoint(const endpoints::Endpoints& ep);
std::string redirect_address(const endpoints::Endpoints& ep);

// "+" is a space, "%XX" that byte; a "%" without two hex digits stays; the
// bytes are then read as UTF-8 with invalid sequences replaced.
std::string percent_decode(std::string_view text);

// PKCE values and the request state of one sign-in, from the system's
// random source.
struct Pkce {
  std::string verifier;   // 64 URL-safe Base64 characters
  std::string challenge;  // Base64 URL-safe, no padding, of SHA-256(verifier)
  std::string state;      // 32 lower-case hex digits
};
Pkce make_pkce();
std::string challenge_for(std::string_view verifier);

std::string authorize_url(const endpoints::Endpoints& ep, std::string_view client_id,
                          const Pkce& pkce);

// What a navigation target means: none when it is not the redirect address
// (the navigation may go ahead); otherwise the code or the error text.
using CodeResult = base::Result<std::string>;
std::optional<CodeResult> read_redirect(std::string_view target, std::string_view redirect,
                                        std::string_view expected_state);

// The one-shot hand-off of the code: whoever takes the sender out first
// sends; when the last holder goes with the sender still inside, the
// waiting side sees the channel closed.
class CodeSlot {
 public:
  explicit CodeSlot(std::promise<CodeResult> sender) : sender_(std::move(sender)) {}
  // True when this call sent the result.
  bool send(CodeResult result);

 private:
  std::mutex mutex_;
  std::optional<std::promise<CodeResult>> sender_;
};

// The web view's navigation check for the sign-in window: catches the
// `redirect` address, hands its result over, asks for the window to close and cancels
// the navigation (false). Every other target goes ahead (true).
bool mslogin_navigation_hook(const webshell::AppHandlePtr& app,
                             const std::shared_ptr<CodeSlot>& slot, std::string_view redirect,
                             std::string_view expected_state, std::string_view target);

// Closes the sign-in window when one is open; posted to the UI thread.
void close_login_window(const webshell::AppHandlePtr& app);

// What a sign-in needs from the running launcher.
struct SignInContext {
  webshell::AppHandlePtr app;
  std::string client_id;  // azureClientId as configured
  http::Client http;      // the shared client
  // The identity platform's, Xbox Live's and the game services' addresses.
  endpoints::Endpoints endpoints;
  // Where the signed-in account is kept (the app's one store); never null.
  std::shared_ptr<accounts::AccountStore> accounts;
  // Brings the main window back (start-up's reveal_main_window); may be empty.
  std::function<void()> reveal_main_window;
  // The time source of the tokens' lifetimes.
  const base::Clock& clock;
};

// The whole browser sign-in. Blocks the calling task thread (through the
// runtime's block_in_place) until the player is done in the window.
// `bring_back`: reveal the main window once a code arrived; false also keeps
// the window above others (the game client asked for the sign-in).
base::Result<auth::Session> microsoft_sign_in(const SignInContext& context, bool bring_back);

// Steps after the code arrived: forget the old identity, exchange the code,
// run the Xbox and game services chain (the account kept in `accounts`).
// Failures are logged.
base::Result<auth::Session> redeem_code(const http::Client& client, const endpoints::Endpoints& ep,
                                        accounts::AccountStore& accounts,
                                        std::string_view client_id, std::string_view code,
                                        std::string_view verifier, const base::Clock& clock);

}  // namespace signin::ms
