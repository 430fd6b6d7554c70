#pragma once

// The emote wheel of the game: eight slots, each an emote id ("emote_...") or
// "" for an empty slot, kept as emote-wheel.json in the launcher data folder
// and fitted to the player's equipped emotes whenever it is shown or handed
// to the game.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/cosmetics/cosmetic.h"

namespace cosmetics {

inline constexpr std::size_t kWheelSlots = 8;
using EmoteWheel = std::array<std::string, kWheelSlots>;

inline constexpr std::string_view kEmoteWheelFile = "emote-wheel.json";

// The first eight texts, padded with "", each id kept only in its first slot;
// written to <data_dir>/emote-wheel.json as a compact array. The folder is not
// created. Error: the file-system error text.
base::Result<EmoteWheel> save_emote_wheel(const std::filesystem::path& data_dir,
                                          const std::vector<std::string>& slots);

// The stored wheel (empty when unreadable) fitted to the equipped emotes of
// `items`: slots of emotes no longer equipped become empty, equipped emotes
// not on the wheel go into the first empty slots in list order (those that do
// not fit are left off). Never writes the file.
EmoteWheel load_emote_wheel(const std::filesystem::path& data_dir,
                            const std::vector<Cosmetic>& items);

}  // namespace cosmetics
