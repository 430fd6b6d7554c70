#pragma once

// One shop item as the page sees it, and its compact JSON text. Every item
// list of the shop (the catalogue, the creators' items, the local store's
// answers, the outfit written for the game) is a list of these.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"

namespace cosmetics {

struct Cosmetic {
  std::string id;
  std::string name;
  std::string category;
  std::uint32_t price = 0;
  std::string rarity;
  bool owned = false;
  bool equipped = false;
  std::string color;
  std::optional<std::string> texture;  // capes
  std::optional<std::string> preview;  // catalogue emotes
  std::optional<std::string> slot;     // wearables
  std::optional<std::string> model;    // wearables
  std::optional<std::string> brand;
  std::optional<std::string> description;
  std::optional<std::uint32_t> frames;
  std::optional<std::uint32_t> frametime;
  std::optional<bool> props;
  std::optional<std::string> collection;
  std::optional<bool> scalable;
  std::optional<bool> animated;
  std::optional<bool> is_new;  // JSON key "new"
  std::optional<std::string> creator;
  std::optional<std::string> emote_url;  // JSON key "emoteUrl"

  // The object form, as the page and the outfit file get it: absent optional
  // fields left out (never null).
  static const base::json::Table<Cosmetic>& table();

  bool operator==(const Cosmetic&) const = default;
};

inline constexpr std::string_view kCapesCategory = "Capes";
inline constexpr std::string_view kEmotesCategory = "Emotes";
inline constexpr std::string_view kEmotePrefix = "emote_";

// An item of category "Emotes" with price 0: owned by every player.
bool is_free_emote(const Cosmetic& item);

// The list as one compact JSON array: the 23 keys in field order, absent
// optional fields left out (never null), no white space. Error: the writer's
// text (not expected for records of this program).
base::Result<std::string> write_cosmetics_json(const std::vector<Cosmetic>& list);

// The list as a JSON value with the same members (for command replies).
base::json::Value cosmetics_value(const std::vector<Cosmetic>& list);

// The reader of one record: an object (the eight always-present keys
// required, other known keys absent or null, unknown keys skipped) or an
// array of the values in field order (the first 17 required, the last six may
// be left off).
const base::json::Codec<Cosmetic>& parse_cosmetic();

// A whole JSON text holding an array of records (white space around it only).
base::json::Result<std::vector<Cosmetic>> parse_cosmetics_json(std::string_view text);

}  // namespace cosmetics
