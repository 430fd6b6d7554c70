/*
 * Answers the page's account commands by first settling which source is in force, the accounts
 * remembered here or those of the website, and then working on that source alone. Website traffic
 * runs through request_website_accounts and post_account_action, which send the link token as
 * bearer and return failures as a Result. Listing swallows such failures and falls back to
 * link.json, whereas activating and removing pass them on. No list is cached: after a successful
 * change the rows are gathered again.
 */
#include "launcher/src/signin/accounts_commands.h"

#include <optional>

#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/website.h"
#include "launcher/src/link/website_call.h"

namespace signin {
namespace json = base::json;
namespace {

// The website wraps its rows in an object under "accounts"; a bare array does not fit this shape
// and counts as unreadable.
struct WebsiteList {
  std::vector<Account> accounts;
};

}  // namespace

// A row without uuid or name makes the whole reply unreadable, while a missing "active" simply
// stays false. The table is built once, on first use.
const json::Table<Account>& Account::table() {
  static const json::Table<Account> table{
      "Account",
      {json::required_field("uuid", &Account::uuid), json::required_field("name", &Account::name),
       json::field("active", &Account::active)},
      {},
      false};
  return table;
}

namespace {

const json::Table<WebsiteList>& website_list_table() {
  static const json::Table<WebsiteList> table{
      "List",
      {json::required_field("accounts", &WebsiteList::accounts,
                            json::list(json::record(Account::table())))},
      {},
      false};
  return table;
}

// The website's list for the holder of `token`. Error: the text of the
// failed request (unreachable, refused, unreadable reply).
base::Result<std::vector<Account>> request_website_accounts(std::string_view link_api_url,
                                                            const http::Client& client,
                                                            const std::string& token) {
  // An unusable base address ends the call here, before any request carries the token.
  TM_ASSIGN_OR_RETURN(auto address, weblink::website_url(link_api_url, kWebsiteAccountsPath));
  TM_ASSIGN_OR_RETURN(
      auto reply, weblink::send_website_request_ok(
                      client, http::Request::get(address).bearer_auth(token), base::Area::link));
  TM_ASSIGN_OR_RETURN(auto list, weblink::read_website_reply(reply, website_list_table()));
  // The move is needed: returning a member of a local object would otherwise copy the vector.
  return std::move(list.accounts);
}

// The website decides which account is active; link.json follows it.
void adopt_active_account(const auth::SecretStore& secrets, const std::vector<Account>& list) {
  // Stops at the first active row, so with w-2 and w-3 both active w-2 is taken. With no active
  // row link.json stays as it was.
  for (const auto& account : list) {
    if (account.active) {
      set_link_file_account(secrets, account.uuid, account.name);
      return;
    }
  }
}

std::vector<Account> remembered_accounts(const auth::SecretStore& secrets) {
  const auto session = auth::load_session(secrets);
  std::vector<Account> out;
  for (const auto& row : accounts::load_azure_accounts()) {
    // Without a session the test stops at its first half, so every row comes out inactive and the
    // missing session is not dereferenced.
    out.push_back(Account{row.uuid, row.name, session && session->profile.id == row.uuid});
  }
  return out;
}

std::vector<Account> website_accounts(std::string_view link_api_url, const http::Client& client,
                                      const auth::SecretStore& secrets) {
  auto token = weblink::load_link_token(secrets);
  // Without a token link.json is not consulted either, even if it still names an account.
  if (!token) return {};
  auto list = request_website_accounts(link_api_url, client, *token);
  // An empty list is treated like a failed request here, so the page keeps showing the linked
  // account.
  if (!list || list->empty()) return accounts_from_link_file();
  adopt_active_account(secrets, *list);
  return std::move(*list);
}

}  // namespace

bool microsoft_accounts_mode(const config::LauncherConfig& config,
                             const settings_file::Settings& user,
                             const auth::SecretStore& secrets) {
  return auth::load_session(secrets).has_value() &&
         accounts::auth_mode(config, user, true) == accounts::SignInMode::own_azure;
}

std::vector<Account> fetch_accounts(std::string_view link_api_url, const http::Client& client,
                                    const auth::SecretStore& secrets, bool microsoft_mode) {
  return microsoft_mode ? remembered_accounts(secrets)
                        : website_accounts(link_api_url, client, secrets);
}

base::Result<void> post_account_action(std::string_view link_api_url, const http::Client& client,
                                       const auth::SecretStore& secrets, std::string_view path,
                                       std::string_view uuid) {
  auto token = weblink::load_link_token(secrets);
  if (!token) return base::fail(base::ErrorKind::refused, std::string(kNotLinkedText));
  TM_ASSIGN_OR_RETURN(auto address, weblink::website_url(link_api_url, path));
  json::Value body = json::Value::object();
  // Going through json::Value leaves quoting and escaping of the uuid to the JSON writer.
  body["uuid"] = std::string(uuid);
  auto request = http::Request::post(address);
  request.bearer_auth(*token).json(json::write(body));
  // Only the status counts: a success whose body breaks off is a success.
  TM_RETURN_IF_ERROR(weblink::send_website_request_ok(client, std::move(request), base::Area::link,
                                                      http::ReadBody::unless_success));
  return {};
}

std::vector<Account> accounts_from_link_file() {
  weblink::Stored record = weblink::load_link_file();
  if (!record.uuid) return {};
  // The uuid decides whether there is an account at all; a missing name just becomes empty text.
  // link.json names a single account, which therefore counts as the active one.
  return {Account{*record.uuid, record.name.value_or(""), true}};
}

void set_link_file_account(const auth::SecretStore& secrets, const std::string& uuid,
                           const std::string& name) {
  // The stored record is loaded first because saving a fresh one would drop its other fields.
  weblink::Stored record = weblink::load_link_file();
  record.uuid = uuid;
  record.name = name;
  (void)weblink::save_link_file(secrets, record);
}

base::Result<std::vector<Account>> accounts_list(const config::LauncherConfig& config,
                                                 const settings_file::Settings& user,
                                                 const http::Client& client,
                                                 const auth::SecretStore& secrets) {
  const bool microsoft_mode = microsoft_accounts_mode(config, user, secrets);
  return fetch_accounts(config.link_api_url, client, secrets, microsoft_mode);
}

base::Result<std::vector<Account>> accounts_set_active(accounts::AccountStore& accounts,
                                                       const config::LauncherConfig& config,
                                                       const settings_file::Settings& user,
                                                       const http::Client& client,
                                                       const std::string& uuid) {
  const auth::SecretStore& secrets = accounts.secrets();
  // Settled once, before the change, so that the action and the list that follows speak of the
  // same set of accounts.
  const bool microsoft_mode = microsoft_accounts_mode(config, user, secrets);
  if (microsoft_mode) {
    TM_RETURN_IF_ERROR(accounts.activate_azure_account(uuid));
  } else {
    TM_RETURN_IF_ERROR(
        post_account_action(config.link_api_url, client, secrets, kWebsiteActivePath, uuid));
  }
  return fetch_accounts(config.link_api_url, client, secrets, microsoft_mode);
}

base::Result<std::vector<Account>> accounts_remove(weblink::PendingLinkSlot& pending,
                                                   accounts::AccountStore& accounts,
                                                   const config::LauncherConfig& config,
                                                   const settings_file::Settings& user,
                                                   const http::Client& client,
                                                   const std::string& uuid) {
  const auth::SecretStore& secrets = accounts.secrets();
  if (microsoft_accounts_mode(config, user, secrets)) {
    accounts.forget_azure_account(uuid);
    // Stays with the remembered accounts even when the last one was just forgotten; the mode is
    // not asked again, so the website's list does not appear in its place.
    return remembered_accounts(secrets);
  }

  // Unlinking drops every website account at once, so it is only done on the
  // website's own word that at most one is left, never because the list
  // could not be had.
  TM_ASSIGN_OR_RETURN(auto token, weblink::load_link_token_checked(secrets));
  // Unlinking still runs without a token, because link.json may hold an account that has to go.
  if (!token) {
    (void)weblink::website_unlink(pending, client, secrets, config.link_api_url);
    return std::vector<Account>{};
  }
  // website_accounts must not be used here: its fallback to link.json gives a single row, which
  // the count below would take for the last account and unlink.
  TM_ASSIGN_OR_RETURN(auto list, request_website_accounts(config.link_api_url, client, *token));
  adopt_active_account(secrets, list);
  // Just the number of rows counts, not whether `uuid` is among them: with one row left, any uuid
  // leads to unlinking.
  if (list.size() < 2) {
    (void)weblink::website_unlink(pending, client, secrets, config.link_api_url);
    return std::vector<Account>{};
  }
  TM_RETURN_IF_ERROR(
      post_account_action(config.link_api_url, client, secrets, kWebsiteRemovePath, uuid));
  // The removal has succeeded by now, so a failing list request falls back to link.json instead of
  // reporting an error.
  return website_accounts(config.link_api_url, client, secrets);
}

}  // namespace signin
