#include "launcher/src/cosmetics/catalogue.h"

#include <cstddef>
#include <cstdint>

#include "base/json/json.h"

extern const std::uint8_t tm_builtin_catalogue[];
extern const std::size_t tm_builtin_catalogue_size;

namespace cosmetics {

namespace json = base::json;

namespace {

const json::Table<Item>& item_table() {
  static const json::Table<Item> table{
      "Item",
      {json::required_field("id", &Item::id), json::required_field("name", &Item::name),
       json::required_field("category", &Item::category), json::required_field("slot", &Item::slot),
       json::required_field("price", &Item::price), json::required_field("rarity", &Item::rarity),
       json::required_field("color", &Item::color), json::field("brand", &Item::brand),
       json::field("description", &Item::description), json::field("frames", &Item::frames),
       json::field("frametime", &Item::frametime), json::field("props", &Item::props),
       json::field("collection", &Item::collection), json::field("scalable", &Item::scalable),
       json::field("animated", &Item::animated), json::field("new", &Item::is_new)}};
  return table;
}

Cosmetic to_cosmetic(const Item& item, const IdSet& owned, const IdSet& equipped) {
  Cosmetic c;
  c.id = item.id;
  c.name = item.name;
  c.category = item.category;
  c.price = item.price;
  c.rarity = item.rarity;
  c.color = item.color;
  if (item.slot == kCapeSlot) {
    c.texture = "/cosmetics/" + item.id + ".png";
  } else if (item.slot == kEmoteSlot) {
    c.preview = "/cosmetics/" + item.id + ".gif";
  } else {
    c.slot = item.slot;
    c.model = "/cosmetics/wearables/" + item.id + ".json";
  }
  c.brand = item.brand;
  c.description = item.description;
  c.frames = item.frames;
  c.frametime = item.frametime;
  c.props = item.props;
  c.collection = item.collection;
  c.scalable = item.scalable;
  c.animated = item.animated;
  c.is_new = item.is_new;
  c.owned = owned.contains(item.id) || (item.slot == kEmoteSlot && item.price == 0);
  c.equipped = equipped.contains(item.id);
  return c;
}

}  // namespace

std::string_view builtin_catalogue_text() {
  return {reinterpret_cast<const char*>(tm_builtin_catalogue), tm_builtin_catalogue_size};
}

std::vector<Item> parse_builtin_catalogue(std::string_view text) {
  auto items = json::decode(text, json::list(json::record(item_table())));
  if (!items) return {};
  return std::move(*items);
}

const std::vector<Item>& builtin_items() {
  // A function-local static: exactly one thread parses, the others wait.
  static const std::vector<Item> items = parse_builtin_catalogue(builtin_catalogue_text());
  return items;
}

const Item* find_item(std::string_view id) {
  for (const Item& item : builtin_items()) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

std::vector<Cosmetic> catalogue_to_cosmetics(const IdSet& owned, const IdSet& equipped) {
  std::vector<Cosmetic> out;
  out.reserve(builtin_items().size());
  for (const Item& item : builtin_items()) out.push_back(to_cosmetic(item, owned, equipped));
  return out;
}

std::vector<Cosmetic> builtin_cosmetics() { return catalogue_to_cosmetics({}, {}); }

}  // namespace cosmetics
