#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/config/config.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/settings_file/settings.h"

// The page's account list and its two actions. The accounts are either the
// Microsoft accounts remembered on this computer (while a Microsoft session
// is in force) or the accounts the community website holds for the linked
// player; in the second case the website decides which one is active and
// link.json follows it.
namespace signin {

inline constexpr std::string_view kWebsiteAccountsPath = "/api/launcher/accounts";
inline constexpr std::string_view kWebsiteActivePath = "/api/launcher/accounts/active";
inline constexpr std::string_view kWebsiteRemovePath = "/api/launcher/accounts/remove";
inline constexpr std::string_view kNotLinkedText = "Niet gekoppeld.";

// One account as the page sees it and the website sends it.
struct Account {
  std::string uuid;
  std::string name;
  bool active = false;
  bool operator==(const Account&) const = default;
  static const base::json::Table<Account>& table();
};

// True when the Microsoft accounts are the ones shown: the sign-in mode is
// "own-azure" (for the player's settings `user`) and a session is stored in
// `secrets`.
bool microsoft_accounts_mode(const config::LauncherConfig& config,
                             const settings_file::Settings& user, const auth::SecretStore& secrets);

// The accounts to show; never fails. Microsoft mode: the remembered accounts,
// the current session's one active. Website mode: the website's list (its
// first active row copied into link.json); the link.json account when the
// website cannot give a non-empty list; nothing without a link token.
std::vector<Account> fetch_accounts(std::string_view link_api_url, const http::Client& client,
                                    const auth::SecretStore& secrets, bool microsoft_mode);

// POSTs {"uuid": uuid} to `path` for the linked player. Error: "Niet
// gekoppeld.", the address's text, "Server niet bereikbaar: ...", or the
// website's error text.
base::Result<void> post_account_action(std::string_view link_api_url, const http::Client& client,
                                       const auth::SecretStore& secrets, std::string_view path,
                                       std::string_view uuid);

// The account of link.json, active, or nothing when it names none.
std::vector<Account> accounts_from_link_file();

// Puts uuid and name into link.json, keeping the rest of it; failures ignored.
void set_link_file_account(const auth::SecretStore& secrets, const std::string& uuid,
                           const std::string& name);

// ---- commands ------------------------------------------------------------------------

// Command accounts_list.
base::Result<std::vector<Account>> accounts_list(const config::LauncherConfig& config,
                                                 const settings_file::Settings& user,
                                                 const http::Client& client,
                                                 const auth::SecretStore& secrets);

// Command accounts_set_active: makes `uuid` the active account (of
// `accounts` in the Microsoft mode); the list afterwards, or the error text.
base::Result<std::vector<Account>> accounts_set_active(accounts::AccountStore& accounts,
                                                       const config::LauncherConfig& config,
                                                       const settings_file::Settings& user,
                                                       const http::Client& client,
                                                       const std::string& uuid);

// Command accounts_remove: removes `uuid`; the list afterwards, or the error
// text. On the website the last account is not removed one by one: the
// launcher unlinks completely instead, and only once the website's own list
// (or the missing link token) shows that fewer than two accounts are left;
// that also drops the link request in `pending`. In the Microsoft mode the
// account is forgotten in `accounts`.
base::Result<std::vector<Account>> accounts_remove(weblink::PendingLinkSlot& pending,
                                                   accounts::AccountStore& accounts,
                                                   const config::LauncherConfig& config,
                                                   const settings_file::Settings& user,
                                                   const http::Client& client,
                                                   const std::string& uuid);

}  // namespace signin
