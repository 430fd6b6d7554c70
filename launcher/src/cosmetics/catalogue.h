#pragma once

// The shop's built-in catalogue: 314 items compiled into the program from the
// page's own /cosmetics/catalog.json, read once on first use and shared,
// unchanged, by every thread for the rest of the run.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "launcher/src/cosmetics/cosmetic.h"

namespace cosmetics {

// One catalogue entry: the page's record of it as the catalogue gives it
// (nothing owned or equipped, no addresses yet; price 0: not sold), except
// that `slot` is set for every kind ("cape", "emote" or a wearable slot),
// where the page's record carries it for wearables only.
struct Item : Cosmetic {};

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
