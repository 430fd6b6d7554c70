#include "launcher/src/accounts/player_uuid.h"

#include <chrono>
#include <vector>

#include "launcher/src/cosmetics/outfit_file.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/official/official_profiles.h"
#include "launcher/src/skin/skin.h"

namespace accounts {

namespace {

constexpr auto kLookupLimit = std::chrono::seconds(8);

}  // namespace

std::optional<std::string> find_player_uuid(const std::optional<auth::Session>& session,
                                            const http::Client& client,
                                            const endpoints::Endpoints& ep) {
  std::optional<std::string> official_id;
  if (auto store_accounts = official::store_accounts_file())
    official_id = official::read_official_active_uuid(*store_accounts);
  if (!official_id) {
    if (auto accounts = official::accounts_file())
      official_id = official::read_official_active_uuid(*accounts);
  }
  const auto link = weblink::load_link_file();
  std::optional<std::string> session_id;
  if (session) session_id = session->profile.id;
  if (auto picked = cosmetics::pick_online_uuid(
          std::vector<std::optional<std::string>>{session_id, link.uuid, official_id}))
    return picked;

  std::vector<std::string> names;
  if (link.name && !link.name->empty()) names.push_back(*link.name);
  if (auto identity = auth::load_ms_identity(); identity && !identity->gamertag.empty())
    names.push_back(identity->gamertag);
  for (const auto& name : names) {
    if (auto id = skin::lookup_player_id(client, ep, name, kLookupLimit))
      return cosmetics::pick_online_uuid({std::optional<std::string>(std::move(*id))});
  }
  return std::nullopt;
}
}  // namespace accounts
