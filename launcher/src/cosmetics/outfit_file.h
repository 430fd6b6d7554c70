#pragma once

// The outfit file the game client reads: config/tavenmoor-cosmetics.json in
// the game folder. Two stamps (Unix milliseconds) say which side changed it
// last: "updatedAt" moves whenever the outfit changes (the game client moves
// it too), "syncedAt" is when the launcher last wrote it from the website's
// data (0 when it came from the local store). A file whose updatedAt is above
// its syncedAt holds changes made in the game.
//
// Also the player-id helpers that decide whose outfit it is.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock/clock.h"
#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/cosmetics/cosmetic.h"
#include "launcher/src/paths/game_dir.h"

namespace cosmetics {

inline constexpr std::string_view kOutfitFile = "tavenmoor-cosmetics.json";

// <game folder>/config/tavenmoor-cosmetics.json
base::PathBelow outfit_file_path(const paths::GameDir& game_dir);

struct OutfitStamps {
  std::uint64_t updated_at = 0;
  std::uint64_t synced_at = 0;
  bool operator==(const OutfitStamps&) const = default;
};

struct Outfit {
  std::vector<std::string> equipped;  // cape, wearables, then emotes ("emote_" ids)
  std::vector<std::string> wheel;     // as stored, "emote_" put back; "" stays ""
};

// Unix milliseconds of the clock; 0 before 1970.
std::uint64_t unix_millis_now(const base::Clock& clock);

// Writes the file (pretty JSON, keys in byte order) from the list: the first
// equipped cape, the equipped wearables, the wheel fitted from
// <data_dir>/emote-wheel.json and its emotes without their "emote_" prefix,
// the owned ids, the player and both stamps. Creates the config folder; the
// file is replaced atomically. Error: the file-system error text.
base::Result<void> write_cosmetics_file(const paths::GameDir& game_dir,
                                        const std::filesystem::path& data_dir,
                                        std::string_view player_uuid,
                                        const std::vector<Cosmetic>& items,
                                        std::uint64_t updated_at, std::uint64_t synced_at);

// The stamps (a missing or non-numeric one counts as 0); none when the file
// is missing, unreadable or not JSON.
std::optional<OutfitStamps> read_cosmetics_file_stamps(const paths::GameDir& game_dir);

// The outfit written in the file; none when the file is missing, unreadable
// or not JSON.
std::optional<Outfit> read_cosmetics_file_outfit(const paths::GameDir& game_dir);

// Website mode: writes the file stamped now/now unless it holds changes made
// in the game (updatedAt above syncedAt). true: written, false: left alone.
base::Result<bool> write_cosmetics_file_if_clean(const paths::GameDir& game_dir,
                                                 const std::filesystem::path& data_dir,
                                                 std::string_view player_uuid,
                                                 const std::vector<Cosmetic>& items,
                                                 const base::Clock& clock);

}  // namespace cosmetics
