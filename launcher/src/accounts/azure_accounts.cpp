/*
 * Keeps a JSON list of Microsoft accounts in step with per-account copies of their session and
 * refresh token in the credential store. The public AccountStore operations that change anything
 * take the mutex and hand over to the `_locked` helpers; those call each other but never lock,
 * because a std::mutex cannot be taken twice by one thread. A sign-in writes the current pair
 * first and then copies it under the account's uuid, while activation goes the other way, from the
 * copies to the current pair.
 */
#include "launcher/src/accounts/azure_accounts.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/paths/paths.h"

namespace accounts {
namespace json = base::json;
namespace {

constexpr std::size_t kMaxUuidBytes = 64;

// Both members are required, so one row without a name makes the whole list fail to decode, and
// load_azure_accounts() then gives no rows at all.
json::Table<AzureAccount> account_table() {
  json::Table<AzureAccount> t;
  t.name = "AzureAccount";
  t.fields = {
      json::required_field("uuid", &AzureAccount::uuid),
      json::required_field("name", &AzureAccount::name),
  };
  return t;
}

std::string session_copy(std::string_view uuid) { return "session:" + std::string(uuid); }
std::string token_copy(std::string_view uuid) { return "refresh_token:" + std::string(uuid); }

}  // namespace

std::vector<AzureAccount> load_azure_accounts() {
  auto bytes = base::read_file(paths::app_data_dir() / kAzureAccountsFile, base::kRecordFileLimit);
  if (!bytes) return {};
  auto rows = json::decode(*bytes, json::list(json::record(account_table())));
  if (!rows) return {};
  return std::move(*rows);
}

base::Result<void> save_azure_accounts(const std::vector<AzureAccount>& accounts) {
  json::Value rows = json::encode(accounts, json::list(json::record(account_table())));
  return base::write_file_atomic(paths::app_data_dir() / kAzureAccountsFile,
                                 json::write(rows, json::Layout::pretty));
}

// With "x#0" the entry name would be "session:x#0", which is also the name of part 0 of a long
// "session:x".
bool is_safe_account_uuid(std::string_view uuid) {
  return !uuid.empty() && uuid.size() <= kMaxUuidBytes &&
         uuid.find('#') == std::string_view::npos && uuid.find('\0') == std::string_view::npos;
}

base::Result<void> AccountStore::sign_in(const auth::Session& session,
                                         const std::optional<std::string>& refresh_token) {
  std::lock_guard lock(mutex_);
  // Has to come before remember_locked(), which copies the refresh token out of the current entry.
  // When it fails, the return leaves the list as it was.
  TM_RETURN_IF_ERROR(auth::replace_current_session(secrets_, auth::session_to_json(session),
                                                   session.profile.id, refresh_token));
  (void)remember_locked(session);
  return {};
}

base::Result<void> AccountStore::remember_azure_account(const auth::Session& session) {
  std::lock_guard lock(mutex_);
  return remember_locked(session);
}

base::Result<auth::Session> AccountStore::activate_azure_account(std::string_view uuid) {
  std::lock_guard lock(mutex_);
  return activate_locked(uuid);
}

void AccountStore::forget_azure_account(std::string_view uuid) {
  std::lock_guard lock(mutex_);
  forget_locked(uuid);
}

void AccountStore::sign_out() {
  std::lock_guard lock(mutex_);
  auth::delete_secret(secrets_, auth::kMsIdentityEntry);
  // Without a readable session the account's uuid is unknown, so only the current entries can be
  // deleted below; the list and every account's copies stay.
  if (auto session = auth::load_session(secrets_)) {
    forget_locked(session->profile.id);
    return;
  }
  auth::delete_secret(secrets_, auth::kSessionEntry);
  auth::delete_secret(secrets_, auth::kRefreshTokenEntry);
}

base::Result<void> AccountStore::remember_locked(const auth::Session& session) {
  const std::string& uuid = session.profile.id;
  if (!is_safe_account_uuid(uuid))
    return base::fail(base::ErrorKind::invalid, std::string(kNotStoredText));

  (void)auth::write_secret(secrets_, session_copy(uuid), auth::session_to_json(session));
  // The current refresh token is this account's only while the current
  // session is this account's.
  auto current = auth::load_session_checked(secrets_);
  // The first test asks whether the read worked, the second whether a session is stored at all.
  if (current && *current && (*current)->profile.id == uuid) {
    if (auto token = auth::read_secret(secrets_, auth::kRefreshTokenEntry)) {
      (void)auth::write_secret(secrets_, token_copy(uuid), *token);
    }
  }

  auto rows = load_azure_accounts();
  // Dropping the old row before appending renews the name and keeps one row per uuid: A, B, C
  // becomes B, C, A when A is remembered. forget_locked() relies on this order when it takes the
  // front row.
  std::erase_if(rows, [&](const AzureAccount& a) { return a.uuid == uuid; });
  rows.push_back({uuid, session.profile.name});
  return save_azure_accounts(rows);
}

base::Result<auth::Session> AccountStore::activate_locked(std::string_view uuid) {
  auto rows = load_azure_accounts();
  const bool listed =
      std::any_of(rows.begin(), rows.end(), [&](const AzureAccount& a) { return a.uuid == uuid; });
  if (!listed || !is_safe_account_uuid(uuid))
    return base::fail(base::ErrorKind::not_found, std::string(kNotStoredText));

  TM_ASSIGN_OR_RETURN(auto text, auth::read_secret_checked(secrets_, session_copy(uuid)));
  if (!text) return base::fail(base::ErrorKind::not_found, std::string(kNotStoredText));
  // Read the copy before it replaces anything: a damaged copy must not cost
  // the session in use.
  auto session = auth::session_from_json(*text);
  if (!session) return base::fail(base::ErrorKind::invalid, session.error().text());
  // A missing token copy is no error: `token` is then empty, and the account becomes current
  // without a refresh token. A failed read returns here, still before anything is replaced.
  TM_ASSIGN_OR_RETURN(auto token, auth::read_secret_checked(secrets_, token_copy(uuid)));

  TM_RETURN_IF_ERROR(auth::replace_current_session(secrets_, *text, session->profile.id, token));
  return std::move(*session);
}

void AccountStore::forget_locked(std::string_view uuid) {
  // An unsafe uuid names no entries to delete, but a row that carries it is still removed from the
  // list below.
  if (is_safe_account_uuid(uuid)) {
    auth::delete_secret(secrets_, session_copy(uuid));
    auth::delete_secret(secrets_, token_copy(uuid));
  }
  auto rows = load_azure_accounts();
  std::erase_if(rows, [&](const AzureAccount& a) { return a.uuid == uuid; });
  (void)save_azure_accounts(rows);

  auto current = auth::load_session(secrets_);
  if (!current || current->profile.id != uuid) return;
  auth::delete_secret(secrets_, auth::kSessionEntry);
  auth::delete_secret(secrets_, auth::kRefreshTokenEntry);
  // Only the front row is tried. If its session copy is missing or damaged, nobody is current
  // afterwards, since the old pair is already deleted.
  if (!rows.empty()) (void)activate_locked(rows.front().uuid);
}

}  // namespace accounts
