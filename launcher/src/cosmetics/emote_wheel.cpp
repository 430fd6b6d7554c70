/*
 * Keeps the emote wheel in a small JSON file as an array of ids, where the position is the slot.
 * Saving tidies the given slots but does not compare them with the player's items; loading does
 * that and fills free slots with equipped emotes.
 */
#include "launcher/src/cosmetics/emote_wheel.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"

namespace cosmetics {

namespace json = base::json;

namespace {

std::vector<std::string> read_wheel_file(const std::filesystem::path& path) {
  auto text = base::read_file(path, base::kRecordFileLimit);
  // A file that cannot be read or decoded counts as an empty wheel, so loading has no error to
  // report.
  if (!text) return {};
  auto list = json::decode(*text, json::codec<std::vector<std::string>>());
  if (!list) return {};
  return std::move(*list);
}

}  // namespace

base::Result<EmoteWheel> save_emote_wheel(const std::filesystem::path& data_dir,
                                          const std::vector<std::string>& slots) {
  EmoteWheel wheel;
  for (std::size_t i = 0; i < kWheelSlots && i < slots.size(); ++i) wheel[i] = slots[i];
  for (std::size_t i = 0; i < kWheelSlots; ++i) {
    if (wheel[i].empty()) continue;
    // Searches only the slots before this one, so the first copy stays: "a", "b", "a" becomes "a",
    // "b", "".
    if (std::find(wheel.begin(), wheel.begin() + static_cast<std::ptrdiff_t>(i), wheel[i]) !=
        wheel.begin() + static_cast<std::ptrdiff_t>(i)) {
      wheel[i].clear();
    }
  }
  json::Value array = json::Value::array();
  // Empty slots are written too, as empty strings; leaving them out would move later emotes
  // forward.
  for (const auto& slot : wheel) array.push_back(slot);
  auto written = base::write_file_atomic(data_dir / kEmoteWheelFile, json::write(array));
  if (!written) return base::fail(std::move(written));
  return wheel;
}

EmoteWheel load_emote_wheel(const std::filesystem::path& data_dir,
                            const std::vector<Cosmetic>& items) {
  std::vector<std::string> equipped;
  for (const Cosmetic& item : items) {
    if (item.category == kEmotesCategory && item.equipped) equipped.push_back(item.id);
  }
  const auto stored = read_wheel_file(data_dir / kEmoteWheelFile);
  EmoteWheel wheel;
  for (std::size_t i = 0; i < kWheelSlots && i < stored.size(); ++i) {
    // An id that is no longer equipped leaves its slot empty and the others in place.
    if (std::find(equipped.begin(), equipped.end(), stored[i]) != equipped.end()) {
      wheel[i] = stored[i];
    }
  }
  // Equipped emotes not yet on the wheel take the first free slot in item order; once it is full,
  // the rest are left out. With "a", "x" stored and "a", "b" equipped, "x" is dropped and "b"
  // takes its slot.
  for (const auto& id : equipped) {
    if (std::find(wheel.begin(), wheel.end(), id) != wheel.end()) continue;
    auto free_slot = std::find(wheel.begin(), wheel.end(), std::string());
    if (free_slot == wheel.end()) continue;
    *free_slot = id;
  }
  return wheel;
}

}  // namespace cosmetics
