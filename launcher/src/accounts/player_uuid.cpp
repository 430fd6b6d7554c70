/*
 * Finds the player's Minecraft id by trying ids already on this computer before asking the profile
 * service. Candidates from every source pass through pick_online_uuid(), which normalizes them and
 * refuses version 3 ids, so a result is always lower-case and dashed.
 */
#include "launcher/src/accounts/player_uuid.h"

#include <chrono>
#include <vector>

#include "base/text/text.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/official/official_profiles.h"
#include "launcher/src/skin/skin.h"

namespace accounts {

namespace {

constexpr auto kLookupLimit = std::chrono::seconds(8);

}  // namespace

// Dashes are dropped wherever they stand, so misplaced ones do no harm; only the 32 digits count.
std::optional<std::string> normalize_uuid(std::string_view text) {
  std::string digits;
  for (char ch : text) {
    if (ch != '-') digits.push_back(ch);
  }
  digits = base::to_lower(digits);
  if (digits.size() != 32) return std::nullopt;
  for (char ch : digits) {
    const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
    if (!hex) return std::nullopt;
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

std::optional<std::string> pick_online_uuid(const std::vector<std::optional<std::string>>& ids) {
  for (const auto& candidate : ids) {
    if (!candidate) continue;
    auto uuid = normalize_uuid(*candidate);
    if (!uuid) continue;
    // Index 14 is the first digit of the third group (8 digits, dash, 4 digits, dash), which holds
    // the UUID version: "00000000-0000-3000-..." is skipped.
    if ((*uuid)[14] == '3') continue;
    return uuid;
  }
  return std::nullopt;
}

std::optional<std::string> find_player_uuid(const std::optional<auth::Session>& session,
                                            const http::Client& client,
                                            const endpoints::Endpoints& ep,
                                            const auth::SecretStore& secrets) {
  std::optional<std::string> official_id;
  if (auto store_accounts = official::store_accounts_file())
    official_id = official::read_official_active_uuid(*store_accounts);
  // The second file is read only when the first gave no id.
  if (!official_id) {
    if (auto accounts = official::accounts_file())
      official_id = official::read_official_active_uuid(*accounts);
  }
  const auto link = weblink::load_link_file();
  std::optional<std::string> session_id;
  if (session) session_id = session->profile.id;
  // The order of this list is the priority. A malformed or version 3 session id does not end the
  // search; the next source is tried.
  if (auto picked = pick_online_uuid(
          std::vector<std::optional<std::string>>{session_id, link.uuid, official_id}))
    return picked;

  std::vector<std::string> names;
  if (link.name && !link.name->empty()) names.push_back(*link.name);
  if (auto identity = auth::load_ms_identity(secrets); identity && !identity->gamertag.empty())
    names.push_back(identity->gamertag);
  for (const auto& name : names) {
    // The first name that yields an id decides. If that id is refused, the result is none and the
    // remaining name is not looked up.
    if (auto id = skin::lookup_player_id(client, ep, name, kLookupLimit))
      return pick_online_uuid({std::optional<std::string>(std::move(*id))});
  }
  return std::nullopt;
}
}  // namespace accounts
