#include "launcher/src/store/commands.h"

#include "base/result/result.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/store/shop.h"

namespace store {

namespace {

namespace json = base::json;

using ItemArgs = command::Text<"id">;

struct WheelArgs {
  std::vector<std::string> slots;
  static const json::Table<WheelArgs>& table() {
    static const json::Table<WheelArgs> table{"WheelArgs",
                                              {json::required_field("slots", &WheelArgs::slots)}};
    return table;
  }
};

using PackArgs = command::Text<"pack">;

using command::Context;
using command::Json;
using command::Reply;

Json wheel_value(const cosmetics::EmoteWheel& wheel) {
  Json out = Json::array();
  for (const auto& slot : wheel) out.push_back(slot);
  return out;
}

Reply items_reply(const ItemsResult& items) {
  TM_RETURN_IF_ERROR(items);
  return cosmetics::cosmetics_value(*items);
}

// Runs `body` with this call's view of the shop; the local store is the
// app's managed value.
template <class Body>
std::optional<Reply> with_shop(Context& c, Body body) {
  auto local = c.state<CosmeticsStore>();
  if (!local) return base::fail(base::ErrorKind::busy, std::string(command::kNoStateText));
  const auto& config = c.services().config.values;
  ShopContext shop{outfit_context(config, *local, c.game_dir()),
                   accounts::current_player_uuid(config), config.link_api_url,
                   c.services().http_client};
  return body(shop);
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("cosmetics_list",
           [](Context& c) {
             return with_shop(c,
                              [](const ShopContext& s) { return items_reply(load_cosmetics(s)); });
           }),
      task("cosmetics_wallet",
           [](Context& c) {
             return with_shop(c, [](const ShopContext& s) -> Reply {
               auto balance = cosmetics_wallet(s);
               TM_RETURN_IF_ERROR(balance);
               return Json{{"balance", *balance}};
             });
           }),
      task<ItemArgs>("cosmetics_buy",
                     [](Context& c, const ItemArgs& a) {
                       return with_shop(c, [&](const ShopContext& s) {
                         return items_reply(cosmetics_buy(s, a.value));
                       });
                     }),
      task<ItemArgs>("cosmetics_equip",
                     [](Context& c, const ItemArgs& a) {
                       return with_shop(c, [&](const ShopContext& s) {
                         return items_reply(cosmetics_equip(s, a.value));
                       });
                     }),
      task("cosmetics_sync",
           [](Context& c) {
             return with_shop(c,
                              [](const ShopContext& s) { return items_reply(cosmetics_sync(s)); });
           }),
      task("wheel_get",
           [](Context& c) {
             return with_shop(c, [](const ShopContext& s) -> Reply {
               auto wheel = wheel_get(s);
               TM_RETURN_IF_ERROR(wheel);
               return wheel_value(*wheel);
             });
           }),
      task<WheelArgs>("wheel_set",
                      [](Context& c, const WheelArgs& a) {
                        return with_shop(c, [&](const ShopContext& s) -> Reply {
                          auto wheel = wheel_set(s, a.slots);
                          TM_RETURN_IF_ERROR(wheel);
                          return wheel_value(*wheel);
                        });
                      }),
      task("shop_packs",
           [](Context& c) -> std::optional<Reply> {
             auto packs =
                 shop_packs(c.services().config.values.link_api_url, c.services().http_client);
             TM_RETURN_IF_ERROR(packs);
             return std::move(*packs);
           }),
      task<PackArgs>("shop_checkout",
                     [](Context& c, const PackArgs& a) -> std::optional<Reply> {
                       auto shown = shop_checkout(c.services().config.values.link_api_url,
                                                  c.services().http_client, a.value);
                       TM_RETURN_IF_ERROR(shown);
                       return Json(*shown);
                     }),
      task("studio_open",
           [](Context& c) -> std::optional<Reply> {
             auto shown = studio_open(c.services().config.values.link_api_url);
             TM_RETURN_IF_ERROR(shown);
             return Json(nullptr);
           }),
  };
}

}  // namespace store
