#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/config/config.h"

// Linking the launcher to the player's account on the community website:
// a link request is created on the website and confirmed by the player in
// the browser, then polled until the website hands over the link token. Once
// linked, the link can be checked against the website and ended.
namespace weblink {

inline constexpr std::string_view kLinkCreatePath = "/api/launcher/link";
inline constexpr std::string_view kLinkStatusPath = "/api/launcher/link/status";
inline constexpr std::string_view kAccountPath = "/api/launcher/account";
inline constexpr std::string_view kUnlinkPath = "/api/launcher/unlink";
// Every confirmation page the website names starts like this.
inline constexpr std::string_view kConfirmPagePrefix = "/launcher/koppel?state=";
inline constexpr std::string_view kSecretHeader = "X-Launcher-Secret";

inline constexpr std::string_view kNotConfirmPageText = "Onverwacht antwoord van de server.";
inline constexpr std::string_view kLinkExpiredText =
    "Het koppelverzoek is verlopen. Probeer opnieuw.";
inline constexpr std::string_view kTokenNotSavedText =
    "Kon de koppeling niet veilig opslaan: Windows Referentiebeheer werkt niet.";
inline constexpr std::string_view kTokenNotSavedLog =
    "koppeling: Referentiebeheer werkt niet, koppeling niet bewaard";
// A confirmed link without a token (none in the reply, none stored) would
// leave every later website call without credentials.
inline constexpr std::string_view kNoTokenText =
    "De website gaf geen koppeltoken mee; de koppeling is niet bewaard. Probeer opnieuw.";

// The whole account check may take this long, reply body included.
inline constexpr std::chrono::milliseconds kAccountCheckLimit = std::chrono::seconds(8);

// A link request in progress.
struct PendingLink {
  std::string state;
  std::string secret;
  bool operator==(const PendingLink&) const = default;
};

// The link module's own state, one per app (a managed value of the app), in
// memory only: the link request in progress. The lock is only held to look
// at, copy, replace or empty the slot, never across a website call.
class PendingLinkSlot {
 public:
  // A copy of the pending request, if any.
  std::optional<PendingLink> get() const;
  void set(PendingLink request);
  // Drops the pending request, if any.
  void clear();
  // Empties the slot only when it still holds `polled`: a link_create that
  // ran while the website was being asked has started a newer request,
  // which stays.
  void clear_if(const PendingLink& polled);

 private:
  mutable std::mutex mutex_;
  std::optional<PendingLink> pending_;
};

// ---- commands ------------------------------------------------------------------------

// A link request as the page is shown it.
struct LinkCreated {
  std::string code;
  std::uint64_t expires_in = 0;
  std::string url;  // the confirmation page, as opened in the browser
  bool browser_opened = false;
  static const base::json::Table<LinkCreated>& table();
};

// Command link_create: asks the website for a link request (adding an
// account to the existing link when `add` is true and a link token is
// stored), makes it the pending request and opens its confirmation page in
// the browser. {"code", "expiresIn", "url", "browserOpened"}, or the error text.
base::Result<LinkCreated> link_create(PendingLinkSlot& pending,
                                      const config::LauncherConfig& config,
                                      const http::Client& client, const auth::SecretStore& secrets,
                                      std::optional<bool> add);

// Command link_poll: asks the website about the pending request. Once it is
// confirmed, stores the link token and the account in link.json. The
// LinkInfo of link.json (unchanged while nothing is pending or the request
// is still open), or the error text.
base::Result<auth::LinkInfo> link_poll(PendingLinkSlot& pending,
                                       const config::LauncherConfig& config,
                                       const http::Client& client,
                                       const auth::SecretStore& secrets);

// Command link_verify: refresh_link, as LinkInfo. Never an error.
base::Result<auth::LinkInfo> link_verify(const config::LauncherConfig& config,
                                         const http::Client& client,
                                         const auth::SecretStore& secrets,
                                         std::chrono::milliseconds limit = kAccountCheckLimit);

// Command link_status: the LinkInfo of link.json; no website call.
base::Result<auth::LinkInfo> link_status();

// Command link_unlink: website_unlink, as LinkInfo. Never an error.
base::Result<auth::LinkInfo> link_unlink(PendingLinkSlot& pending,
                                         const config::LauncherConfig& config,
                                         const http::Client& client,
                                         const auth::SecretStore& secrets);

// ---- operations ----------------------------------------------------------------------

// Checks the link token with the website (within `limit`) and brings the
// stored player name up to date. Only an explicit 401 unlinks; every other
// problem is logged and leaves the link alone. The record afterwards.
// refresh_link has the shape of the start-up status's link refresher.
auth::LinkInfo refresh_link(const http::Client& client, const auth::SecretStore& secrets,
                            std::string_view link_api_url);
auth::LinkInfo refresh_link_within(const http::Client& client, const auth::SecretStore& secrets,
                                   std::string_view link_api_url, std::chrono::milliseconds limit);

// Tells the website the link ends (outcome ignored), drops the pending
// request and forgets the link on this computer. The record afterwards.
auth::LinkInfo website_unlink(PendingLinkSlot& pending, const http::Client& client,
                              const auth::SecretStore& secrets, std::string_view link_api_url);

}  // namespace weblink
