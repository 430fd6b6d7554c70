/*
 * Turns the JSON catalogue compiled into the program into a shared item list and builds the page's
 * cosmetic records from it. The text is parsed once, on the first call that needs the list;
 * lookups and record building then read that same list. Ownership and equipment come in as id sets
 * with each call and are written only to the copies handed out.
 */
#include "launcher/src/cosmetics/catalogue.h"

#include <cstddef>
#include <cstdint>

#include "base/json/json.h"

// The array is declared without a bound, so its length has to come from the separate size symbol.
extern const std::uint8_t tm_builtin_catalogue[];
extern const std::size_t tm_builtin_catalogue_size;

namespace cosmetics {

namespace json = base::json;

namespace {

// A text that must be there and not null, kept in an optional member.
json::Codec<std::optional<std::string>> present_text() {
  const auto text = json::codec<std::string>();
  return {
      [text](json::Reader& reader, std::optional<std::string>& out) {
        // emplace() fills the optional first, so the plain string codec does the reading and a
        // JSON null is a fault.
        return text.read(reader, out.emplace());
      },
      [text](const std::optional<std::string>& value) { return text.write(value.value_or("")); }};
}

// The catalogue's keys, in its own order (also that of the array form).
const json::Table<Cosmetic>& item_table() {
  static const json::Table<Cosmetic> table{
      "Item",
      {json::required_field("id", &Cosmetic::id), json::required_field("name", &Cosmetic::name),
       json::required_field("category", &Cosmetic::category),
       json::required_field("slot", &Cosmetic::slot, present_text()),
       json::required_field("price", &Cosmetic::price),
       json::required_field("rarity", &Cosmetic::rarity),
       json::required_field("color", &Cosmetic::color), json::field("brand", &Cosmetic::brand),
       json::field("description", &Cosmetic::description), json::field("frames", &Cosmetic::frames),
       json::field("frametime", &Cosmetic::frametime), json::field("props", &Cosmetic::props),
       json::field("collection", &Cosmetic::collection),
       json::field("scalable", &Cosmetic::scalable), json::field("animated", &Cosmetic::animated),
       json::field("new", &Cosmetic::is_new)}};
  return table;
}

// The catalogue's slot picks the kind of address; capes and emotes then lose it, since the page's
// record carries a slot for wearables only.
Cosmetic to_cosmetic(const Item& item, const IdSet& owned, const IdSet& equipped) {
  Cosmetic c = item;
  if (item.slot == kCapeSlot) {
    c.texture = "/cosmetics/" + item.id + ".png";
    c.slot.reset();
  } else if (item.slot == kEmoteSlot) {
    c.preview = "/cosmetics/" + item.id + ".gif";
    c.slot.reset();
  } else {
    c.model = "/cosmetics/wearables/" + item.id + ".json";
  }
  // Price 0 grants emotes only: "cape_oprichter" also costs 0 but stays unowned unless its id is
  // in the set.
  c.owned = owned.contains(item.id) || (item.slot == kEmoteSlot && item.price == 0);
  c.equipped = equipped.contains(item.id);
  return c;
}

}  // namespace

std::string_view builtin_catalogue_text() {
  return {reinterpret_cast<const char*>(tm_builtin_catalogue), tm_builtin_catalogue_size};
}

std::vector<Item> parse_builtin_catalogue(std::string_view text) {
  auto records = json::decode(text, json::list(json::record(item_table())));
  // One faulty item drops the whole list, so callers never see a partial catalogue.
  if (!records) return {};
  std::vector<Item> items;
  items.reserve(records->size());
  for (Cosmetic& record : *records) items.push_back(Item{std::move(record)});
  return items;
}

const std::vector<Item>& builtin_items() {
  // A function-local static: exactly one thread parses, the others wait.
  static const std::vector<Item> items = parse_builtin_catalogue(builtin_catalogue_text());
  return items;
}

const Item* find_item(std::string_view id) {
  // A linear search; the pointer returned goes into the shared list, so the caller must not free
  // it.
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
