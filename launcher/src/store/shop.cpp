/*
 * Answers the shop screen's requests from one of two back ends, the local store or the website's
 * launcher API, chosen by asking the outfit context. On the website path a reply that carries an
 * inventory is merged into a catalogue loaded for that call, and the merged list is both the
 * answer and what the outfit writer gets. Errors come back as results and end a call before its
 * later steps; steps already done, such as a saved wheel file, stay done. The packs, checkout and
 * studio calls take no shop context and go to the website in either mode.
 */
#include "launcher/src/store/shop.h"

#include <algorithm>
#include <limits>

#include "base/http/web_address.h"
#include "base/lists/lists.h"
#include "base/result/result.h"
#include "launcher/src/cosmetics/outfit_file.h"
#include "launcher/src/link/website.h"
#include "launcher/src/link/website_call.h"
#include "platform/opener/opener.h"

namespace store {

namespace json = base::json;
using cosmetics::EmoteWheel;

namespace {

// The POST with the link token, ready to send (nothing is sent on an error).
base::Result<http::Request> prepare_post(std::string_view link_api_url, std::string_view path,
                                         const json::Value& body,
                                         const cosmetics::LinkTokenLoader& load_token) {
  // The address is settled before the token is loaded, so a link address that is not set is the
  // error reported even when the token is missing too.
  auto address = weblink::website_url(link_api_url, path);
  if (!address) return base::fail(std::move(address));
  // A loader that is not set counts the same as one that finds no token; both end as refused
  // before a request exists.
  auto token = load_token ? load_token() : std::nullopt;
  if (!token) return base::fail(base::ErrorKind::refused, std::string(cosmetics::kLinkFirstText));
  auto request = http::Request::post(std::move(*address));
  // Redirects are off because the request carries the bearer token: token and body go to the
  // address built above and no further.
  request.bearer_auth(*token)
      .no_redirects()
      .json(json::write(body))
      .for_service(base::Service::website, base::Area::store);
  return request;
}

// A call and not a stored flag, so the functions below that need the mode branch on it once and
// stay on that branch.
bool website_mode(const ShopContext& shop) { return shop.outfit.website_mode(); }

// There is no error to check here: the answer is a plain list, unlike the requests around it.
std::vector<cosmetics::Cosmetic> catalogue(const ShopContext& shop) {
  return cosmetics::load_catalogue(shop.link_api_url, shop.client, shop.outfit.data_dir,
                                   shop.outfit.clock, shop.creator_cache);
}

// The reply can be any JSON value at this point; whether it is an inventory is found out later, in
// merged().
base::Result<json::Value> post(const ShopContext& shop, std::string_view path,
                               const json::Value& body) {
  return store_post(shop.link_api_url, path, body, shop.client, shop.load_token);
}

base::Result<json::Value> get_inventory(const ShopContext& shop) {
  return cosmetics::store_get(shop.link_api_url, cosmetics::kInventoryPath, shop.client, true,
                              shop.load_token);
}

// Fails when the reply is JSON but no inventory, such as `[1,2]`. The list is taken by value and
// used up, so a caller that still needs it must do that work first, as wheel_set does with
// post_wheel.
ItemsResult merged(std::vector<cosmetics::Cosmetic> list, const json::Value& reply) {
  auto out = cosmetics::merge_inventory(std::move(list), reply);
  if (!out) return base::fail(std::move(out));
  return std::move(out->items);
}

// Sends the state to end in, not a toggle, so the same body asks for the same state however often
// it is sent.
json::Value equip_body(std::string_view id, bool equipped) {
  json::Value body = json::Value::object();
  body["id"] = std::string(id);
  body["equipped"] = equipped;
  return body;
}

// An id the catalogue lacks answers false, so the wheel fallback leaves such an entry as it is.
bool is_catalogue_emote(const std::vector<cosmetics::Cosmetic>& list, std::string_view id) {
  return std::ranges::any_of(list, [&](const cosmetics::Cosmetic& item) {
    return item.id == id && item.category == cosmetics::kEmotesCategory;
  });
}

// A website without the wheel request: the equipped emotes are brought in
// line one equip request at a time. The inventory to merge: the last equip
// reply, or a fresh one when there was none (or it was null).
base::Result<json::Value> wheel_by_equips(const ShopContext& shop,
                                          const std::vector<cosmetics::Cosmetic>& list,
                                          const std::vector<std::string>& wheel_ids) {
  // Read before the first change, because the loop below has to know what is worn now to tell what
  // must come off.
  auto reply = get_inventory(shop);
  if (!reply) return base::fail(std::move(reply));
  auto inventory = cosmetics::parse_inventory(*reply);
  if (!inventory) {
    // The parser's text is kept and given a kind and an origin; it gets no prefix for an
    // unexpected reply.
    return base::fail(base::Error(base::ErrorKind::server, inventory.error().text())
                          .from(base::Service::website, base::Area::store));
  }
  // Taking off comes first, then putting on in wheel order. With `emote_zwaaien` worn and a wheel
  // of one other emote, this gives one request with equipped false, then one with equipped true.
  for (const auto& entry : inventory->items) {
    if (!entry.equipped || !is_catalogue_emote(list, entry.id)) continue;
    // Still in the wheel, so it is not taken off; the next loop sends it with equipped true all
    // the same.
    if (std::ranges::find(wheel_ids, entry.id) != wheel_ids.end()) continue;
    auto off = post(shop, kEquipPath, equip_body(entry.id, false));
    if (!off) return base::fail(std::move(off));
  }
  json::Value last = nullptr;
  for (const auto& id : wheel_ids) {
    auto on = post(shop, kEquipPath, equip_body(id, true));
    if (!on) return base::fail(std::move(on));
    last = std::move(*on);
  }
  // The replies to taking off are not kept, so an empty wheel ends in this GET and the merge sees
  // the emotes as they are afterwards.
  if (last.is_null()) return get_inventory(shop);
  return last;
}

// The wheel request; on a 404 status the equip fallback answers instead.
base::Result<json::Value> post_wheel(const ShopContext& shop,
                                     const std::vector<cosmetics::Cosmetic>& list,
                                     const std::vector<std::string>& wheel_ids) {
  json::Value body = json::Value::object();
  body["emotes"] = wheel_ids;
  // Not sent through store_post, which hands back only a value or an error: the choice below needs
  // the status of the reply.
  auto request = prepare_post(shop.link_api_url, kWheelPath, body, shop.load_token);
  if (!request) return base::fail(std::move(request));
  // prepare_post sets no time limit, so this path, which goes around website_send_json, sets its
  // own.
  request->timeout_after(cosmetics::kStoreRequestLimit);
  auto reply = weblink::send_website_request(shop.client, std::move(*request), base::Area::store);
  if (!reply) return base::fail(std::move(reply));
  // Tested before success(), or a 404 would be answered as an error. Only the status counts: a 500
  // whose text mentions 404 goes on to the next line.
  if (reply->status == 404) return wheel_by_equips(shop, list, wheel_ids);
  if (!reply->success()) return std::unexpected(weblink::website_error(*reply));
  // For a key repeated within one object the later value counts, so `{"a":1,"a":2}` reads as 2.
  auto value = json::parse(reply->body, {json::Duplicates::last_wins});
  if (!value) {
    return std::unexpected(
        base::Error(http::decode_error(*reply)).with_lead(weblink::kUnexpectedReplyPrefix));
  }
  return std::move(*value);
}

}  // namespace

base::Result<json::Value> store_post(std::string_view link_api_url, std::string_view path,
                                     const json::Value& body, const http::Client& client,
                                     const cosmetics::LinkTokenLoader& load_token) {
  auto request = prepare_post(link_api_url, path, body, load_token);
  if (!request) return base::fail(std::move(request));
  return cosmetics::website_send_json(client, std::move(*request));
}

ItemsResult load_cosmetics(const ShopContext& shop) {
  if (!website_mode(shop)) {
    // Only this call filters the kinds; buy, equip and sync answer the local store's list as it
    // is.
    return cosmetics::filter_store_kinds(shop.outfit.store.list(shop.player_uuid),
                                         cosmetics::default_store_kinds());
  }
  auto loaded =
      cosmetics::load_inventory(catalogue(shop), shop.link_api_url, shop.client, shop.load_token);
  if (!loaded) return base::fail(std::move(loaded));
  return std::move(loaded->items);
}

base::Result<std::uint32_t> cosmetics_wallet(const ShopContext& shop) {
  if (!website_mode(shop)) return shop.outfit.store.balance(shop.player_uuid);
  // The catalogue stays empty because only the balance is read, which spares loading it.
  auto loaded = cosmetics::load_inventory({}, shop.link_api_url, shop.client, shop.load_token);
  if (!loaded) return base::fail(std::move(loaded));
  constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
  // Clamped in 64 bits before the cast, which would wrap otherwise: 5000000000 would come out as
  // 705032704 and not as 4294967295.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(loaded->balance, 0, kMost));
}

ItemsResult cosmetics_buy(const ShopContext& shop, std::string_view id) {
  if (!website_mode(shop)) return shop.outfit.store.buy(shop.player_uuid, id);
  // Loaded before the purchase, so once the buy is sent only its reply is left to handle.
  auto list = catalogue(shop);
  json::Value body = json::Value::object();
  body["id"] = std::string(id);
  auto reply = post(shop, kBuyPath, body);
  if (!reply) return base::fail(std::move(reply));
  return merged(std::move(list), *reply);
}

ItemsResult cosmetics_equip(const ShopContext& shop, std::string_view id) {
  // Starts as a success with an empty list. Each branch assigns it or returns first, so that empty
  // list never reaches the outfit file.
  ItemsResult items;
  if (!website_mode(shop)) {
    items = shop.outfit.store.equip(shop.player_uuid, id);
  } else {
    auto list = catalogue(shop);
    // The website has to be told the wanted state, so the present one is fetched here and its
    // opposite sent below.
    auto reply = get_inventory(shop);
    if (!reply) return base::fail(std::move(reply));
    auto inventory = cosmetics::parse_inventory(*reply);
    if (!inventory) {
      return base::fail(base::Error(base::ErrorKind::server, inventory.error().text())
                            .from(base::Service::website, base::Area::store));
    }
    // An id missing from the inventory counts as not worn and is sent with equipped true.
    const bool worn = std::ranges::any_of(
        inventory->items, [&](const cosmetics::Owned& e) { return e.id == id && e.equipped; });
    auto changed = post(shop, kEquipPath, equip_body(id, !worn));
    if (!changed) return base::fail(std::move(changed));
    items = merged(std::move(list), *changed);
  }
  // A refused equip skips this, leaves the outfit file as it was and is answered as the error.
  if (items) write_outfit_for_game(shop.outfit, shop.player_uuid, *items);
  return items;
}

ItemsResult cosmetics_sync(const ShopContext& shop) {
  if (!website_mode(shop)) {
    // Comes before the listing, because the store may take over a later change from the game here;
    // a list made earlier would show the old outfit.
    auto reconciled = reconcile_local_outfit(shop.outfit, shop.player_uuid);
    if (!reconciled) return base::fail(std::move(reconciled));
    return shop.outfit.store.list(shop.player_uuid);
  }
  auto loaded =
      cosmetics::load_inventory(catalogue(shop), shop.link_api_url, shop.client, shop.load_token);
  if (!loaded) return base::fail(std::move(loaded));
  // Must run before the return, which moves the items out of `loaded`.
  write_website_outfit(shop.outfit, shop.player_uuid, loaded->items);
  return std::move(loaded->items);
}

base::Result<EmoteWheel> wheel_get(const ShopContext& shop) {
  // The local list is cut down to capes and emotes here, which still holds the emotes the wheel is
  // fitted to.
  auto items = load_cosmetics(shop);
  if (!items) return base::fail(std::move(items));
  return cosmetics::load_emote_wheel(shop.outfit.data_dir, *items);
}

base::Result<EmoteWheel> wheel_set(const ShopContext& shop, const std::vector<std::string>& slots) {
  // Saved before either back end is asked, so the file keeps the new slots even when the equips
  // are refused afterwards.
  auto saved = cosmetics::save_emote_wheel(shop.outfit.data_dir, slots);
  if (!saved) return base::fail(std::move(saved));
  std::vector<std::string> wheel_ids;
  // Reads the wheel as saved and not `slots` as passed in, so the equips match the file; ten
  // slots, for one, are stored as eight.
  for (const auto& slot : *saved) {
    if (!slot.empty()) wheel_ids.push_back(slot);
  }
  ItemsResult items;
  if (!website_mode(shop)) {
    items = shop.outfit.store.set_emotes(shop.player_uuid, wheel_ids);
  } else {
    auto list = catalogue(shop);
    auto reply = post_wheel(shop, list, wheel_ids);
    if (!reply) return base::fail(std::move(reply));
    items = merged(std::move(list), *reply);
  }
  if (!items) return base::fail(std::move(items));
  write_outfit_for_game(shop.outfit, shop.player_uuid, *items);
  // Fitted to the list after the change, so an emote the website accepted but did not put on is
  // missing from the answered wheel.
  return cosmetics::load_emote_wheel(shop.outfit.data_dir, *items);
}

base::Result<json::Value> shop_packs(std::string_view link_api_url, const http::Client& client) {
  auto packs = cosmetics::store_get(link_api_url, kPacksPath, client, false, {});
  if (!packs) return packs;
  // The pack list (the reply itself or its "packs") keeps the first pack of
  // each id: the page draws it keyed by id and cannot draw a repeated one.
  auto pack_id = [](const json::Value& pack) { return lists::member_key_text(pack, "id"); };
  // Another shape is no error here: it skips both branches and only gets its keys put in order.
  if (packs->is_array()) {
    lists::drop_repeats(*packs, pack_id);
  } else if (packs->is_object() && packs->contains("packs")) {
    lists::drop_repeats((*packs)["packs"], pack_id);
  }
  // The same content, its object keys in byte order at every level.
  return json::parse(json::write(*packs, json::Layout::compact, json::KeyOrder::byte_order))
      .value_or(*packs);
}

base::Result<std::string> shop_checkout(std::string_view link_api_url, const http::Client& client,
                                        const std::string& pack,
                                        const cosmetics::LinkTokenLoader& load_token) {
  json::Value body = json::Value::object();
  body["pack"] = pack;
  auto reply = store_post(link_api_url, kCheckoutPath, body, client, load_token);
  if (!reply) return base::fail(std::move(reply));
  // The order matters: the key is looked up only once the reply is known to be an object that has
  // it.
  if (!reply->is_object() || !reply->contains("checkoutUrl") ||
      !(*reply)["checkoutUrl"].is_string()) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kNoCheckoutText))
                          .from(base::Service::website, base::Area::store));
  }
  std::string received = (*reply)["checkoutUrl"].get<std::string>();
  // The text must be a full address of its own. An empty text or a bare path ends here, while an
  // ftp address parses and is turned down by the next check.
  auto address = http::parse_web_address(received);
  if (!address) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kBadCheckoutText))
                          .from(base::Service::website, base::Area::store));
  }
  // Judged on the parsed address, so a loopback number in the user part before an `@` does not
  // make a remote host count as this machine.
  if (!http::is_secure_address(*address)) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kInsecureCheckoutText))
                          .from(base::Service::website, base::Area::store));
  }
  // Checked in the parser's form, shown and answered as the website wrote it.
  if (auto shown = platform::open_uri(received); !shown) return base::fail(std::move(shown));
  return received;
}

base::Result<void> studio_open(std::string_view link_api_url) {
  // A blank link address fails here, before the browser is asked; a slash at its end is not
  // doubled in front of the path.
  auto address = weblink::website_url(link_api_url, kStudioPath);
  if (!address) return base::fail(std::move(address));
  return platform::open_uri(*address);
}

}  // namespace store
