#pragma once

// Items made by the community's creators, as the website lists them, and
// their conversion into shop records. The fetch, its caches and the merge
// with the catalogue are in website_store.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "launcher/src/cosmetics/cosmetic.h"

namespace cosmetics {

struct CreatorItem {
  std::string id;
  std::string name;
  std::string category;
  std::string slot;
  std::uint32_t price = 0;
  std::optional<std::string> rarity;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<std::string> creator;
  std::optional<std::string> asset;
  std::optional<std::uint32_t> frames;
  std::optional<std::uint32_t> frametime;
};

struct CreatorList {
  std::vector<CreatorItem> items;
};

inline constexpr std::string_view kMakerRarity = "maker";
inline constexpr std::string_view kMakerColor = "#fdd906";

// Reads the website's reply: {"items": [...]}, or an array of at most one
// element that is itself the item list. One bad item fails the whole reply.
base::json::Result<CreatorList> parse_creator_list(const base::json::Value& reply);

// The items that pass the rules, as records in reply order; the others are
// dropped without a word. An asset address that starts with "https://" or
// "http://" is kept unchanged; `base_url` (linkApiUrl) is put before asset
// paths that start with "/" (and hold no "..").
std::vector<Cosmetic> creator_to_cosmetic(std::vector<CreatorItem> items,
                                          std::string_view base_url);

// <data folder>/cache/creators.json. Builds the path only.
std::filesystem::path creators_cache_path(const std::filesystem::path& data_dir);

}  // namespace cosmetics
