#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"

// The link between this launcher and the player's account on the community
// website: the link token (a bearer token, kept in the credential store) and
// the link record link.json in the launcher data folder (the uuid and name
// of the website account the launcher acts for).
namespace weblink {

inline constexpr std::string_view kLinkFile = "link.json";
inline constexpr std::string_view kLinkTokenEntry = "launcher-link-token";

// The link record. `token` is only found in files of older versions, which
// kept the link token in the file.
struct Stored {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  std::optional<std::string> token;
};

// Reads link.json; a missing or damaged file gives a record with nothing in it.
Stored load_link_file();

// Writes link.json: "uuid" and "name" (null when absent), then "token" when
// the record has one and `secrets` does not hold a link token already.
// Error: the file-system error text.
base::Result<void> save_link_file(const auth::SecretStore& secrets, const Stored& record);

// The link token: the entry in `secrets`, else a token left in link.json by
// an older version, which is moved into the store first (and out of the file
// once the store holds it). None when there is no token.
std::optional<std::string> load_link_token(const auth::SecretStore& secrets);

// As load_link_token, but when the credential store cannot be reached the
// result is its error text ("sleutelbos: ...") rather than "no token", and
// link.json is left as it is. Callers that drop the link when there is no
// token must use this one.
base::Result<std::optional<std::string>> load_link_token_checked(const auth::SecretStore& secrets);

// Forgets the link on this computer: deletes the token entry (failures
// ignored) and writes link.json with uuid and name null. The result is that
// of the file write.
base::Result<void> unlink_locally(const auth::SecretStore& secrets);

// The page's view of a record: its uuid and name.
auth::LinkInfo link_info(const Stored& record);

// The reply of a link command: the LinkInfo as JSON.
base::json::Value link_reply(const auth::LinkInfo& info);

}  // namespace weblink
