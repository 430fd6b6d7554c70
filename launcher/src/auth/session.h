#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result/result.h"

// The records of a Microsoft sign-in kept in the credential store, and the
// page's views built from them.
namespace auth {

// The credential store the records live in (credential_store.h).
class SecretStore;

// The Minecraft profile of an account.
struct Profile {
  std::string id;  // 32 hex digits without dashes
  std::string name;
  std::optional<std::string> skin_url;
  static const base::json::Table<Profile>& table();
};

// A signed-in Minecraft session; stored, never sent to the page.
struct Session {
  std::string access_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  Profile profile;
  std::string xuid;
};

// The Xbox identity of the signed-in account.
struct MsIdentity {
  std::string gamertag;
  std::string xuid;
  bool minecraft_approved = false;
  static const base::json::Table<MsIdentity>& table();
};

// The page's view of the Microsoft sign-in.
struct MsStatus {
  MsIdentity identity;
  std::optional<Profile> profile;
  std::optional<std::string> note;
  static const base::json::Table<MsStatus>& table();
};

// The page's view of the website link.
struct LinkInfo {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  static const base::json::Table<LinkInfo>& table();
};

// Entry names in the credential store.
inline constexpr std::string_view kSessionEntry = "session";
inline constexpr std::string_view kRefreshTokenEntry = "refresh_token";
inline constexpr std::string_view kMsIdentityEntry = "ms_identity";

// ---- JSON forms -------------------------------------------------------------------

// Strict readers: one object, keys in any order, unknown keys ignored, every
// key required except "skinUrl" (missing or null: none), no key twice, exact
// JSON types, "expires_at" a non-negative integer.
base::json::Result<Session> session_from_json(std::string_view text);
base::json::Result<MsIdentity> ms_identity_from_json(std::string_view text);

// The stored form: compact JSON, keys in declared order.
std::string session_to_json(const Session& session);

base::json::Value profile_to_json(const Profile& profile);
base::json::Value ms_identity_to_json(const MsIdentity& identity);
base::json::Value ms_status_to_json(const MsStatus& status);
base::json::Value link_info_to_json(const LinkInfo& info);

// ---- stored records ----------------------------------------------------------------

// The session of the active account; absent when missing or unreadable.
std::optional<Session> load_session(const SecretStore& store);
// As load_session, but an unreachable store is an error ("sleutelbos: ...").
base::Result<std::optional<Session>> load_session_checked(const SecretStore& store);

// Makes an account's session the current one: stores `session_json` under
// "session" and, when the account brought one, `refresh_token` under
// "refresh_token". The two entries never end up belonging to different
// accounts: a refresh token is written first and put back when the session
// write fails, and when the session changes to another account without a
// refresh token of its own, the previous account's refresh token is deleted.
// Error: the credential store's text; nothing is changed when the store
// cannot be read.
base::Result<void> replace_current_session(const SecretStore& store, std::string_view session_json,
                                           std::string_view profile_id,
                                           const std::optional<std::string>& refresh_token);

std::optional<MsIdentity> load_ms_identity(const SecretStore& store);
// Stores the identity; failures are dropped (the next read finds the old one).
void save_ms_identity(const SecretStore& store, const MsIdentity& identity);

}  // namespace auth
