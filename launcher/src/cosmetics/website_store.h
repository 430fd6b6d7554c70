#pragma once

// The shop against the community website (website mode): the one way its
// requests are sent and answered, the player's inventory applied to an item
// list, the filter on the item kinds the shop offers, and the full item list
// (the catalogue followed by the creators' items, with a one-minute memory
// cache and the file cache/creators.json when the website is not there).
//
// Everything here blocks on the network; run it on the task pool.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/cosmetics/cosmetic.h"

namespace cosmetics {

inline constexpr std::string_view kInventoryPath = "/api/launcher/cosmetics";
inline constexpr std::string_view kCreatorsPath = "/api/launcher/cosmetics/creators";
inline constexpr std::string_view kLinkFirstText = "Koppel eerst je account.";
// Every shop request ends within this time.
inline constexpr std::chrono::seconds kStoreRequestLimit{12};
inline constexpr std::chrono::seconds kCreatorCacheLife{60};

// Where the link token comes from (the credential store in the program). An
// empty loader has no token to give.
using LinkTokenLoader = std::function<std::optional<std::string>()>;
// The link token as `secrets` holds it (weblink::load_link_token).
LinkTokenLoader link_token_loader(const auth::SecretStore& secrets);

// Sends a prepared request (12 s for the whole exchange) and answers the
// reply's JSON value. Errors: "Server niet bereikbaar: <e>" without a reply,
// the website's error text for a status outside 200..299, "Onverwacht
// antwoord: <e>" for a body that is not JSON (an empty one included).
base::Result<base::json::Value> website_send_json(const http::Client& client,
                                                  http::Request request);

// GET of one launcher API path. With `with_token` the link token goes along as
// a bearer token ("Koppel eerst je account." without one, nothing sent); such
// a request follows no redirect, so the token reaches no other address.
base::Result<base::json::Value> store_get(std::string_view link_api_url, std::string_view path,
                                          const http::Client& client, bool with_token,
                                          const LinkTokenLoader& load_token);

struct Owned {
  std::string id;
  bool owned = false;
  bool equipped = false;
};

struct Inventory {
  std::vector<Owned> items;
  std::int64_t balance = 0;
  std::optional<std::vector<std::string>> categories;
};

// A shop list with the player's coin balance.
struct ShopItems {
  std::vector<Cosmetic> items;
  std::int64_t balance = 0;
};

// Reads the website's inventory record (object, or array in field order).
base::json::Result<Inventory> parse_inventory(const base::json::Value& reply);

// Applies the website's inventory to the list: owned and equipped per id (the
// later of two entries for one id counts; free emotes always owned), then
// keeps the kinds the inventory names (capes and emotes when it names none).
// Error: "Onverwacht antwoord: <reader text>".
base::Result<ShopItems> merge_inventory(std::vector<Cosmetic> list, const base::json::Value& reply);

// The kind the shop filters on: "emote" for category "Emotes", "cape" for
// "Capes", else the slot, else the category in lower case.
std::string store_kind(const Cosmetic& item);

// The items whose kind is one of `kinds`, in their order.
std::vector<Cosmetic> filter_store_kinds(std::vector<Cosmetic> list,
                                         const std::vector<std::string>& kinds);
std::vector<std::string> default_store_kinds();

// The inventory request and its application to the list.
base::Result<ShopItems> load_inventory(std::vector<Cosmetic> list, std::string_view link_api_url,
                                       const http::Client& client,
                                       const LinkTokenLoader& load_token);

// The creators' items of the last fetch, kept for a minute. The lock is held
// only to look at or replace the entry, never across a request.
class CreatorCache {
 public:
  // A copy of the list when it was stored less than a minute ago.
  std::optional<std::vector<Cosmetic>> fresh(std::chrono::steady_clock::time_point now) const;
  void store(std::chrono::steady_clock::time_point now, std::vector<Cosmetic> list);

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<Cosmetic>>> entry_;
};

// The program's one creator cache.
CreatorCache& shared_creator_cache();

// Everything the shop offers in website mode: the catalogue, then the
// creators' items whose ids the catalogue does not have, the first of a
// repeated id only. The creators' list
// comes from the memory cache, else the website (without the link token; the
// result is written to cache/creators.json under `data_dir`), else that file,
// else nothing. Never fails.
std::vector<Cosmetic> load_catalogue(std::string_view link_api_url, const http::Client& client,
                                     const std::filesystem::path& data_dir,
                                     const base::Clock& clock,
                                     CreatorCache& cache = shared_creator_cache());

}  // namespace cosmetics
