#pragma once

// Which Minecraft player the launcher is for, decided from the sign-in: the
// id the outfit is written for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_client.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"

namespace accounts {

// A UUID in lower-case dashed form (8-4-4-4-12), whatever dashes and case it
// came with; none unless it has exactly 32 hexadecimal digits.
std::optional<std::string> normalize_uuid(std::string_view text);

// The first candidate that is a UUID and not a name-based one (version 3, as
// offline-mode players have), dashed; none when there is no such candidate.
std::optional<std::string> pick_online_uuid(const std::vector<std::optional<std::string>>& ids);

// The player's Minecraft id for the outfit: the session's, link.json's or
// the official launcher's active account, else a look-up of link.json's name
// and the Xbox gamertag at the profile service. Never fails.
std::optional<std::string> find_player_uuid(const std::optional<auth::Session>& session,
                                            const http::Client& client,
                                            const endpoints::Endpoints& ep,
                                            const auth::SecretStore& secrets);

}  // namespace accounts
