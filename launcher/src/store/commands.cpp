/*
 * Builds the list of shop commands that the launcher's page can call. Handlers about the outfit,
 * the wallet or the wheel go through with_shop, which gathers the managed store, the config and
 * one read of the sign-in facts into a ShopContext and runs the handler's body on it. The pack
 * list, the checkout and the studio skip that step and take just the link API address and, where
 * needed, the HTTP client or a token loader. Failures travel back as results through the same
 * return path as the answers.
 */
#include "launcher/src/store/commands.h"

#include "base/result/result.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/store/shop.h"

namespace store {

namespace {

namespace json = base::json;

using ItemArgs = command::Text<"id">;

// The arguments of wheel_set. The list must be present, but its length and ids are not checked
// here; that is left to the call that receives it. The table is a function-local static, so it is
// built once, on first use.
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

// The coins of the player, and whether they are those of the store on this
// computer: the website's store serves only a player whose identity is the
// linked website account, by the same rule every shop call follows.
struct Wallet {
  std::uint32_t balance = 0;
  bool local = false;
  static const json::Table<Wallet>& table() {
    static const json::Table<Wallet> table{"Wallet",
                                           {json::required_field("balance", &Wallet::balance),
                                            json::required_field("local", &Wallet::local)},
                                           {},
                                           false};
    return table;
  }
};

// Copies each slot, the empty ones too, so a position in the answer is a position on the wheel:
// one emote in the first slot gives its id followed by seven empty strings.
std::vector<std::string> wheel_value(const cosmetics::EmoteWheel& wheel) {
  return {wheel.begin(), wheel.end()};
}

// Runs `body` with this call's view of the shop; the local store is the
// app's managed value.
template <class Body>
auto with_shop(Context& c, Body body) -> decltype(body(std::declval<const ShopContext&>())) {
  // Checked first, so a call made before the store is managed fails without touching the
  // credential store.
  auto local = c.state<CosmeticsStore>();
  if (!local) return base::fail(workenv::not_ready());
  const auto& config = c.config().values;
  // Every shop call asks the credential store once: the mode and the player
  // follow from the same read.
  const auto facts = accounts::read_sign_in_facts(config, c.settings(), c.secrets());
  // The context lives in this frame and `body` finishes before it goes, so a body may capture its
  // arguments by reference but must not keep the context.
  ShopContext shop{outfit_context(facts.website_active, *local, c.game_dir(), c.clock()),
                   accounts::current_player_uuid(facts), config.link_api_url, c.http()};
  // Hands out the token already read into the facts instead of reading it again; a second read
  // could disagree with the mode chosen above.
  shop.load_token = [token = facts.link_token] { return token; };
  return body(shop);
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("cosmetics_list",
           [](Context& c) {
             return with_shop(c, [](const ShopContext& s) { return load_cosmetics(s); });
           }),
      task("cosmetics_wallet",
           [](Context& c) {
             return with_shop(c, [](const ShopContext& s) -> base::Result<Wallet> {
               TM_ASSIGN_OR_RETURN(auto balance, cosmetics_wallet(s));
               // Taken from the same context that gave the balance, so the flag and the coins
               // describe one store.
               return Wallet{balance, !s.outfit.website_mode()};
             });
           }),
      task<ItemArgs>("cosmetics_buy",
                     [](Context& c, const ItemArgs& a) {
                       return with_shop(
                           c, [&](const ShopContext& s) { return cosmetics_buy(s, a.value); });
                     }),
      task<ItemArgs>("cosmetics_equip",
                     [](Context& c, const ItemArgs& a) {
                       return with_shop(
                           c, [&](const ShopContext& s) { return cosmetics_equip(s, a.value); });
                     }),
      task("cosmetics_sync",
           [](Context& c) {
             return with_shop(c, [](const ShopContext& s) { return cosmetics_sync(s); });
           }),
      task("wheel_get",
           [](Context& c) {
             return with_shop(c,
                              [](const ShopContext& s) -> base::Result<std::vector<std::string>> {
                                TM_ASSIGN_OR_RETURN(auto wheel, wheel_get(s));
                                return wheel_value(wheel);
                              });
           }),
      task<WheelArgs>("wheel_set",
                      [](Context& c, const WheelArgs& a) {
                        return with_shop(
                            c, [&](const ShopContext& s) -> base::Result<std::vector<std::string>> {
                              // Answers with the wheel that wheel_set returns, not with the input:
                              // a list of one emote comes back as all eight slots.
                              TM_ASSIGN_OR_RETURN(auto wheel, wheel_set(s, a.slots));
                              return wheel_value(wheel);
                            });
                      }),
      free_form(task("shop_packs",
                     [](Context& c) -> std::optional<Reply> {
                       // Needs no player, so it stays outside with_shop and causes no credential
                       // read.
                       return shop_packs(c.config().values.link_api_url, c.http());
                     }),
                "the website's pack list, passed on with its keys in byte order"),
      task<PackArgs>("shop_checkout",
                     [](Context& c, const PackArgs& a) {
                       return shop_checkout(c.config().values.link_api_url, c.http(), a.value,
                                            cosmetics::link_token_loader(c.secrets()));
                     }),
      task("studio_open", [](Context& c) { return studio_open(c.config().values.link_api_url); }),
  };
}

}  // namespace store
