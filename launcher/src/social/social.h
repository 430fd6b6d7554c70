#pragma once

// Friends and party: the website keeps them; the launcher relays the
// player's requests with the link token and shapes the friends list.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/config/config.h"

namespace social {

inline constexpr std::string_view kLinkFirstText =
    "Koppel eerst je account om vrienden te gebruiken.";
inline constexpr std::string_view kUnknownActionText = "Onbekende actie.";

// Whether `path` is one of the nine friend and party actions.
bool is_social_action(std::string_view path);

struct SocialOptions {
  std::chrono::milliseconds limit = std::chrono::seconds(8);
};

// Command social_get: the website's social state, unchanged.
base::Result<base::json::Value> social_get(const http::Client& client,
                                           const auth::SecretStore& secrets,
                                           std::string_view link_api_url,
                                           const SocialOptions& options = {});
// Command social_action: one action with its body ({} when none or null).
base::Result<base::json::Value> social_action(const http::Client& client,
                                              const auth::SecretStore& secrets,
                                              std::string_view link_api_url, std::string_view path,
                                              const base::json::Value& body,
                                              const SocialOptions& options = {});
// One FriendEntry from one element of the website's friends array.
base::json::Value friend_entry(const base::json::Value& friend_value);
// Command friends: the website's list in our shape, or the friendsUrl source;
// in a list, a friend whose id (else name) an earlier entry has is left out.
base::Result<base::json::Value> friends(const http::Client& client,
                                        const auth::SecretStore& secrets,
                                        const config::LoadedConfig& loaded,
                                        const SocialOptions& options = {});

}  // namespace social
