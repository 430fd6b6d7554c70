/*
 * Turns the website's reply about creators' items into shop records in two steps. Decoding by the
 * tables is strict and fails as a whole, while the conversion after it drops single items and goes
 * on. The prefix of an item's id fixes its kind, and the kind decides the default category,
 * whether the slot matters and which member of the record receives the asset address.
 */
#include "launcher/src/cosmetics/creators.h"

#include <array>

#include "launcher/src/cosmetics/catalogue.h"
#include "launcher/src/link/website.h"

namespace cosmetics {

namespace json = base::json;

namespace {

const json::Table<CreatorItem>& creator_item_table() {
  using I = CreatorItem;
  // Only the id is required. The order also gives the positions when an item arrives as an array,
  // so new fields belong at the end. A missing name is fine, but null is refused for the plain
  // members and accepted for the optional ones.
  static const json::Table<I> table{
      "CreatorItem",
      {json::required_field("id", &I::id), json::field("name", &I::name),
       json::field("category", &I::category), json::field("slot", &I::slot),
       json::field("price", &I::price), json::field("rarity", &I::rarity),
       json::field("color", &I::color), json::field("description", &I::description),
       json::field("creator", &I::creator), json::field("asset", &I::asset),
       json::field("frames", &I::frames), json::field("frametime", &I::frametime)}};
  return table;
}

const json::Table<CreatorList>& creator_list_table() {
  static const json::Table<CreatorList> table{
      "CreatorList",
      {json::field("items", &CreatorList::items, json::list(json::record(creator_item_table())))}};
  return table;
}

enum class Kind { cape, emote, wearable };

std::optional<Kind> kind_of_id(std::string_view id) {
  // 11 is the length of "cape_maker_" and "wear_maker_", so a bare prefix passes. Lengths are in
  // bytes.
  if (id.size() < 11 || id.size() > 64) return std::nullopt;
  for (char ch : id) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return std::nullopt;
  }
  if (id.starts_with("cape_maker_")) return Kind::cape;
  if (id.starts_with("emote_maker_")) return Kind::emote;
  if (id.starts_with("wear_maker_")) return Kind::wearable;
  return std::nullopt;
}

bool wearable_slot(std::string_view slot) {
  // The comparison is exact, so "Hoofd" with a capital is refused.
  static constexpr std::array<std::string_view, 7> kSlots{"hoofd", "gezicht", "nek",   "rug",
                                                          "pols",  "benen",   "voeten"};
  for (auto s : kSlots) {
    if (s == slot) return true;
  }
  return false;
}

std::optional<std::string> asset_address(const std::optional<std::string>& asset,
                                         std::string_view base_url) {
  if (!asset || asset->empty()) return std::nullopt;
  // A full address stays as the website wrote it; the page decides whether
  // it loads a plain-http picture.
  if (asset->starts_with("https://") || asset->starts_with("http://")) return *asset;
  // A plain text search for "..", so "/art/a..png" is refused as well as "/art/../a.png".
  if (!asset->starts_with('/') || asset->find("..") != std::string::npos) return std::nullopt;
  // Joined to the website's own address, which is https (or loopback).
  auto joined = weblink::website_url(base_url, *asset);
  // A base address that cannot be joined, such as plain http to a host that is not loopback, drops
  // the item instead of failing the list.
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

std::string wearable_category(const std::string& slot) {
  // The first catalogue item with the same slot lends its category, which puts creators' items
  // under the same heading as the built-in ones. Without a match the first letter is made upper
  // case: "pols" gives "Pols", as 'p' is 112 and 'P' is 80.
  for (const Item& item : builtin_items()) {
    if (item.slot == slot) return item.category;
  }
  std::string out = slot;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

}  // namespace

json::Result<CreatorList> parse_creator_list(const json::Value& reply) {
  return json::decode_value(reply, creator_list_table());
}

std::vector<Cosmetic> creator_to_cosmetic(std::vector<CreatorItem> items,
                                          std::string_view base_url) {
  std::vector<Cosmetic> out;
  for (CreatorItem& item : items) {
    const auto kind = kind_of_id(item.id);
    if (!kind) continue;
    // The slot is tested for wearables only; a cape or emote with an odd slot is kept and its slot
    // is not copied.
    if (*kind == Kind::wearable && !wearable_slot(item.slot)) continue;
    auto address = asset_address(item.asset, base_url);
    if (!address) continue;

    Cosmetic c;
    // The id is copied, not moved, because the next line may need it again as the name.
    c.id = item.id;
    c.name = item.name.empty() ? item.id : std::move(item.name);
    if (!item.category.empty()) {
      c.category = std::move(item.category);
    } else if (*kind == Kind::cape) {
      c.category = kCapesCategory;
    } else if (*kind == Kind::emote) {
      c.category = kEmotesCategory;
    } else {
      // Must run before the switch below, which moves the slot out of the item.
      c.category = wearable_category(item.slot);
    }
    c.price = item.price;
    // Only an absent rarity or color gets the default; an empty string is kept as sent.
    c.rarity = item.rarity ? std::move(*item.rarity) : std::string(kMakerRarity);
    c.color = item.color ? std::move(*item.color) : std::string(kMakerColor);
    switch (*kind) {
      case Kind::cape:
        c.texture = std::move(*address);
        break;
      case Kind::emote:
        c.emote_url = std::move(*address);
        break;
      case Kind::wearable:
        c.slot = std::move(item.slot);
        c.model = std::move(*address);
        break;
    }
    c.description = std::move(item.description);
    c.creator = std::move(item.creator);
    // A count of 0 or 1 is left absent and 2 or more is kept. The frametime is copied either way.
    if (item.frames && *item.frames >= 2) c.frames = item.frames;
    c.frametime = item.frametime;
    out.push_back(std::move(c));
  }
  return out;
}

std::filesystem::path creators_cache_path(const std::filesystem::path& data_dir) {
  return data_dir / "cache" / "creators.json";
}

}  // namespace cosmetics
