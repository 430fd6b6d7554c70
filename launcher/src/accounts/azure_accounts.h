#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"

// The Microsoft accounts remembered on this computer. The current account's
// session and refresh token are the entries "session" and "refresh_token";
// every remembered account has copies under "session:<uuid>" and
// "refresh_token:<uuid>", and a row in accounts-azure.json (least recently
// remembered first).
namespace accounts {

inline constexpr std::string_view kAzureAccountsFile = "accounts-azure.json";
inline constexpr std::string_view kNotStoredText =
    "Dit account is niet meer opgeslagen; log opnieuw in.";

struct AzureAccount {
  std::string uuid;  // the profile id of the account's session; compared exactly
  std::string name;
};

// The rows of accounts-azure.json; empty when it is missing or unreadable.
std::vector<AzureAccount> load_azure_accounts();
// Rewrites accounts-azure.json. Error: the file-system error text. Changes
// that must not get lost beside a sign-in go through an AccountStore.
base::Result<void> save_azure_accounts(const std::vector<AzureAccount>& accounts);

// Whether `uuid` may form the per-account entry names: not empty, at most 64
// bytes, no "#" (the chunk-part separator) and no NUL.
bool is_safe_account_uuid(std::string_view uuid);

// Every change to the remembered accounts and to which one is current. One
// store serves the whole program (a piece of the app's state); each operation
// reads, changes and writes the list and the entries under the store's lock,
// so two sign-ins finishing together, or a command beside a sign-in, lose no
// change. The lock is held for one operation only, never across a request.
class AccountStore {
 public:
  // The accounts' entries live in `secrets`.
  explicit AccountStore(auth::SecretStore secrets) : secrets_(std::move(secrets)) {}

  // The credential store the sign-in keeps its records in.
  const auth::SecretStore& secrets() const { return secrets_; }

  // Makes `session` the current account's, with `refresh_token` when the
  // sign-in brought one (auth::replace_current_session), and remembers the
  // account. Error: the credential store's text when the session could not
  // be stored; a list that could not be updated does not undo the sign-in.
  base::Result<void> sign_in(const auth::Session& session,
                             const std::optional<std::string>& refresh_token);

  // Keeps copies of the account that has just signed in and moves its row to
  // the end. Copies the current refresh token only when the current session
  // is this account's. The result is that of saving the list.
  base::Result<void> remember_azure_account(const auth::Session& session);

  // Makes a remembered account the current one. The uuid must be listed in
  // accounts-azure.json. Error: kNotStoredText, the JSON reader's text of a
  // damaged copy, or the credential store's text; on error the current
  // account is left as it was.
  base::Result<auth::Session> activate_azure_account(std::string_view uuid);

  // Drops an account's copies and row; when it is the current account, the
  // current session and refresh token go too and the least recently
  // remembered remaining account becomes current. Never fails.
  void forget_azure_account(std::string_view uuid);

  // Ends the Microsoft sign-in of the active account: the Xbox identity, the
  // session and refresh token, and the account's stored copies go; the least
  // recently remembered other account becomes current.
  void sign_out();

 private:
  base::Result<void> remember_locked(const auth::Session& session);
  base::Result<auth::Session> activate_locked(std::string_view uuid);
  void forget_locked(std::string_view uuid);

  const auth::SecretStore secrets_;
  std::mutex mutex_;
};

}  // namespace accounts
