/*
 * Turns sign-in records into JSON and back, and keeps them in a credential store. One field table
 * per record drives both reading and writing, so key names and their order are set in a single
 * place. Loading fetches an entry's text and decodes it; text that does not decode counts as no
 * record. Replacing the current session touches two entries, the session and the refresh token, in
 * an order meant to keep them with one account.
 */
#include "launcher/src/auth/session.h"

#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"

namespace auth {
namespace json = base::json;
namespace {

json::Table<Session> session_table() {
  // The field order is the key order of the stored text. Renaming a required key here makes
  // sessions that are already stored read as absent.
  json::Table<Session> t;
  t.name = "Session";
  t.array_form = false;
  t.fields = {
      json::required_field("access_token", &Session::access_token),
      json::required_field("expires_at", &Session::expires_at),
      json::required_field("profile", &Session::profile, json::record(Profile::table())),
      json::required_field("xuid", &Session::xuid),
  };
  return t;
}

}  // namespace

const json::Table<Profile>& Profile::table() {
  static const json::Table<Profile> t{"Profile",
                                      {
                                          json::required_field("id", &Profile::id),
                                          json::required_field("name", &Profile::name),
                                          json::field("skinUrl", &Profile::skin_url),
                                      },
                                      {},
                                      false};
  return t;
}

const json::Table<MsIdentity>& MsIdentity::table() {
  static const json::Table<MsIdentity> t{
      "MsIdentity",
      {
          json::required_field("gamertag", &MsIdentity::gamertag),
          json::required_field("xuid", &MsIdentity::xuid),
          json::required_field("minecraftApproved", &MsIdentity::minecraft_approved),
      },
      {},
      false};
  return t;
}

// The nullable wrapper lets a status without a profile be written as "profile":null, with the key
// still present.
const json::Table<MsStatus>& MsStatus::table() {
  static const json::Table<MsStatus> t{
      "MsStatus",
      {
          json::required_field("identity", &MsStatus::identity, json::record(MsIdentity::table())),
          json::required_field("profile", &MsStatus::profile,
                               json::nullable(json::record(Profile::table()))),
          json::required_field("note", &MsStatus::note),
      },
      {},
      false};
  return t;
}

const json::Table<LinkInfo>& LinkInfo::table() {
  static const json::Table<LinkInfo> t{"LinkInfo",
                                       {
                                           json::required_field("uuid", &LinkInfo::uuid),
                                           json::required_field("name", &LinkInfo::name),
                                       },
                                       {},
                                       false};
  return t;
}

json::Result<Session> session_from_json(std::string_view text) {
  return json::decode(text, session_table());
}

json::Result<MsIdentity> ms_identity_from_json(std::string_view text) {
  return json::decode(text, MsIdentity::table());
}

std::string session_to_json(const Session& session) {
  return json::write(json::encode(session, session_table()));
}

json::Value profile_to_json(const Profile& profile) {
  return json::encode(profile, Profile::table());
}

json::Value ms_identity_to_json(const MsIdentity& identity) {
  return json::encode(identity, MsIdentity::table());
}

json::Value ms_status_to_json(const MsStatus& status) {
  return json::encode(status, MsStatus::table());
}

json::Value link_info_to_json(const LinkInfo& info) {
  return json::encode(info, LinkInfo::table());
}

// Keeps two outcomes apart: a store that cannot be read is an error, while a missing entry or
// undecodable text is a success holding nothing.
base::Result<std::optional<Session>> load_session_checked(const SecretStore& store) {
  TM_ASSIGN_OR_RETURN(auto text, read_secret_checked(store, kSessionEntry));
  if (!text) return std::nullopt;
  auto session = session_from_json(*text);
  if (!session) return std::nullopt;
  return std::optional<Session>(std::move(*session));
}

// Folds the error into "no session", so it suits callers for whom both mean the same.
std::optional<Session> load_session(const SecretStore& store) {
  return load_session_checked(store).value_or(std::nullopt);
}

// The caller must pass as profile_id the id inside session_json, because the text is not parsed
// here.
base::Result<void> replace_current_session(const SecretStore& store, std::string_view session_json,
                                           std::string_view profile_id,
                                           const std::optional<std::string>& refresh_token) {
  // Read before the first write, so an unreachable store ends the call with both entries
  // untouched.
  TM_ASSIGN_OR_RETURN(auto previous, load_session_checked(store));

  if (refresh_token) {
    // Fetched before the entry is overwritten, because the rollback below needs it.
    TM_ASSIGN_OR_RETURN(auto old_token, read_secret_checked(store, kRefreshTokenEntry));
    auto token_written = write_secret(store, kRefreshTokenEntry, *refresh_token);
    if (!token_written) return token_written;
    auto session_written = write_secret(store, kSessionEntry, session_json);
    if (!session_written) {
      // The old session stays current: give it back its own refresh token.
      if (!old_token || !write_secret(store, kRefreshTokenEntry, *old_token)) {
        // Reached when there was no old token or it could not be put back; the new account's token
        // must not stay beside the old session.
        delete_secret(store, kRefreshTokenEntry);
      }
    }
    return session_written;
  }

  // Written before the token is touched, so a failure here leaves the old pair whole.
  auto session_written = write_secret(store, kSessionEntry, session_json);
  if (!session_written) return session_written;
  const bool same_account = previous && previous->profile.id == profile_id;
  // With previous id A, a new session for A keeps the token and one for B deletes it. A missing or
  // undecodable previous session counts as another account, since nothing then shows whose token
  // it is.
  if (!same_account) delete_secret(store, kRefreshTokenEntry);
  return {};
}

std::optional<MsIdentity> load_ms_identity(const SecretStore& store) {
  auto text = read_secret(store, kMsIdentityEntry);
  if (!text) return std::nullopt;
  auto identity = ms_identity_from_json(*text);
  if (!identity) return std::nullopt;
  return std::move(*identity);
}

void save_ms_identity(const SecretStore& store, const MsIdentity& identity) {
  (void)write_secret(store, kMsIdentityEntry, json::write(ms_identity_to_json(identity)));
}

}  // namespace auth
