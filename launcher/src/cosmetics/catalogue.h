#pragma once

// The shop's built-in catalogue: 314 items compiled into the program from the
// page's own /cosmetics/catalog.json, read once on first use and shared,
// unchanged, by every thread for the rest of the run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "launcher/src/cosmetics/cosmetic.h"

namespace cosmetics {

// One catalogue entry.
struct Item {
  std::string id;
  std::string name;
  std::string category;
  std::string slot;         // "cape", "emote" or a wearable slot
  std::uint32_t price = 0;  // 0: not sold
  std::string rarity;
  std::string color;
  std::optional<std::string> brand;
  std::optional<std::string> description;
  std::optional<std::uint32_t> frames;
  std::optional<std::uint32_t> frametime;
  std::optional<bool> props;
  std::optional<std::string> collection;
  std::optional<bool> scalable;
  std::optional<bool> animated;
  std::optional<bool> is_new;  // JSON key "new"

  bool operator==(const Item&) const = default;
};

inline constexpr std::string_view kCapeSlot = "cape";
inline constexpr std::string_view kEmoteSlot = "emote";

// The catalogue text as compiled into the program.
std::string_view builtin_catalogue_text();

// Reads a catalogue text: a JSON array of items (objects, or arrays of the
// values in field order), white space around it only. Any fault gives an
// empty list.
std::vector<Item> parse_builtin_catalogue(std::string_view text);

// The shared list; the first call parses the compiled-in text.
const std::vector<Item>& builtin_items();

// The catalogue entry with this id, or null.
const Item* find_item(std::string_view id);

using IdSet = std::unordered_set<std::string>;

// One record per catalogue entry, in catalogue order: owned when the id is in
// `owned` or the item is a free emote, equipped when the id is in `equipped`;
// capes get their texture, emotes their preview, wearables slot and model.
std::vector<Cosmetic> catalogue_to_cosmetics(const IdSet& owned, const IdSet& equipped);

// The catalogue with nothing owned but the free emotes and nothing equipped.
std::vector<Cosmetic> builtin_cosmetics();

}  // namespace cosmetics
