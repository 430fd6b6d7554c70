#pragma once

// What the page's shop screen asks for: the item list, the coin balance,
// buying and equipping, the outfit sync with the game, the emote wheel, the
// shop's packs with the browser checkout and the creator studio.
//
// Every call chooses its back end afresh: the community website's launcher
// API when the website account is the player's identity, the local store
// otherwise. Everything here blocks on the network and the disk; run it on
// the task pool.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/cosmetics/emote_wheel.h"
#include "launcher/src/cosmetics/website_store.h"
#include "launcher/src/store/outfit_sync.h"

namespace store {

inline constexpr std::string_view kBuyPath = "/api/launcher/cosmetics/buy";
inline constexpr std::string_view kEquipPath = "/api/launcher/cosmetics/equip";
inline constexpr std::string_view kWheelPath = "/api/launcher/cosmetics/wheel";
inline constexpr std::string_view kPacksPath = "/api/launcher/shop/packs";
inline constexpr std::string_view kCheckoutPath = "/api/launcher/shop/checkout";
inline constexpr std::string_view kStudioPath = "/studio";

inline constexpr std::string_view kNoCheckoutText = "Geen betaalpagina ontvangen.";
inline constexpr std::string_view kBadCheckoutText = "Ongeldige betaalpagina.";
inline constexpr std::string_view kInsecureCheckoutText = "Betaalpagina moet https zijn.";

// POST of a JSON body to one launcher API path with the link token as bearer
// token (https only, no redirect followed). "Koppel eerst je account."
// without a token (nothing sent); otherwise as website_send_json.
base::Result<base::json::Value> store_post(std::string_view link_api_url, std::string_view path,
                                           const base::json::Value& body,
                                           const http::Client& client,
                                           const cosmetics::LinkTokenLoader& load_token);

// One call's view of the shop: the folders, the local store and the mode
// (through the outfit context), the player and the website access.
struct ShopContext {
  OutfitContext outfit;
  std::string player_uuid;  // empty when nobody is signed in
  std::string link_api_url;
  const http::Client& client;
  cosmetics::LinkTokenLoader load_token;  // none: the shop has no token to send
  cosmetics::CreatorCache& creator_cache = cosmetics::shared_creator_cache();
};

using ItemsResult = base::Result<Items>;

// The list the shop screen shows: capes and emotes of the local store, or
// the catalogue with the website's inventory applied (its kinds).
ItemsResult load_cosmetics(const ShopContext& shop);
// The balance, a negative one as 0 and one beyond 32 bits as the largest.
base::Result<std::uint32_t> cosmetics_wallet(const ShopContext& shop);
// Buys one item; the whole list afterwards (local: every catalogue item).
ItemsResult cosmetics_buy(const ShopContext& shop, std::string_view id);
// Puts one item on or takes it off, then rewrites the outfit for the game.
ItemsResult cosmetics_equip(const ShopContext& shop, std::string_view id);
// Brings the outfit of the shop and of the game's outfit file together.
ItemsResult cosmetics_sync(const ShopContext& shop);

// The stored wheel fitted to the equipped emotes.
base::Result<cosmetics::EmoteWheel> wheel_get(const ShopContext& shop);
// Saves the wheel, makes the equipped emotes follow it (a website without
// the wheel request gets single equip requests) and answers the wheel.
base::Result<cosmetics::EmoteWheel> wheel_set(const ShopContext& shop,
                                              const std::vector<std::string>& slots);

// The website's packs, object keys in byte order (no link token needed); a
// pack whose id an earlier pack has is left out, the rest is unchanged.
base::Result<base::json::Value> shop_packs(std::string_view link_api_url,
                                           const http::Client& client);
// Asks the website for the payment page of `pack`, shows it in the browser
// when it is https (or http on this machine) and answers the address shown,
// the website's text as it came.
base::Result<std::string> shop_checkout(std::string_view link_api_url, const http::Client& client,
                                        const std::string& pack,
                                        const cosmetics::LinkTokenLoader& load_token);
// Shows the website's studio page in the browser.
base::Result<void> studio_open(std::string_view link_api_url);

}  // namespace store
