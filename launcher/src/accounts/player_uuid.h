#pragma once

// Which Minecraft player the launcher is for, decided from the sign-in: the
// id the outfit is written for.

#include <optional>
#include <string>

#include "base/http/http_client.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/endpoints/endpoints.h"

namespace accounts {

// The player's Minecraft id for the outfit: the session's, link.json's or
// the official launcher's active account, else a look-up of link.json's name
// and the Xbox gamertag at the profile service. Never fails.
std::optional<std::string> find_player_uuid(const std::optional<auth::Session>& session,
                                            const http::Client& client,
                                            const endpoints::Endpoints& ep);

}  // namespace accounts
