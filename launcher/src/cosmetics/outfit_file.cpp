/*
 * Turns a cosmetics list into the JSON outfit file and reads its stamps or its outfit back. The
 * writer fits the emote wheel first and derives both emote lists from it, so an equipped emote
 * that finds no slot appears in neither. The readers share one parse step: text that cannot be
 * read or parsed gives no result, while a value of the wrong type inside valid JSON counts as
 * empty or 0. The conditional writer compares the stored stamps before it hands over to the plain
 * writer.
 */
#include "launcher/src/cosmetics/outfit_file.h"

#include <chrono>
#include <system_error>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/cosmetics/emote_wheel.h"
#include "launcher/src/paths/paths.h"

namespace cosmetics {

namespace json = base::json;

namespace {

// Strips in a loop, so "emote_emote_dubbel" becomes "dubbel". Reading puts a single prefix back,
// which gives "emote_dubbel" for that id.
std::string without_emote_prefix(std::string id) {
  while (id.starts_with(kEmotePrefix)) id.erase(0, kEmotePrefix.size());
  return id;
}

// An empty id passes through unchanged because it marks an empty wheel slot and the position of
// the others depends on it. "zwaaien" becomes "emote_zwaaien"; an id that already has the prefix
// is not given a second one.
void extend_emote_ids(std::vector<std::string>& out, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (id.empty() || id.starts_with(kEmotePrefix)) {
      out.push_back(id);
    } else {
      out.push_back(std::string(kEmotePrefix) + id);
    }
  }
}

std::vector<std::string> json_string_array(const json::Value& value, const char* key) {
  std::vector<std::string> out;
  if (!value.is_object()) return out;
  auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    // An element that is no string is skipped and later ones move up: ["a",1,"b"] gives "a", "b".
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// Takes unsigned integers only, so -1, 1.5 and "5" all read as 0. The caller checks that the value
// is an object first.
std::uint64_t stamp_of(const json::Value& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

// Read and parse failures end in the same empty result, so callers cannot tell a missing file from
// a damaged one. A repeated key is no failure; its last value counts.
std::optional<json::Value> read_outfit_json(const paths::GameDir& game_dir) {
  auto text = base::read_file(outfit_file_path(game_dir), base::kRecordFileLimit);
  if (!text) return std::nullopt;
  auto value = json::parse(*text, {json::Duplicates::last_wins});
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

base::PathBelow outfit_file_path(const paths::GameDir& game_dir) {
  return game_dir.below("config") / kOutfitFile;
}

std::uint64_t unix_millis_now(const base::Clock& clock) {
  const auto ms = clock.unix_millis();
  // A negative time cast straight to unsigned would wrap to a huge stamp, so it is clamped to 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

base::Result<void> write_cosmetics_file(const paths::GameDir& game_dir,
                                        const std::filesystem::path& data_dir,
                                        std::string_view player_uuid,
                                        const std::vector<Cosmetic>& items,
                                        std::uint64_t updated_at, std::uint64_t synced_at) {
  json::Value cape = nullptr;
  json::Value wearables = json::Value::array();
  json::Value owned = json::Value::array();
  for (const Cosmetic& item : items) {
    // Comes before the equipped check, so owned items that are not worn are listed too.
    if (item.owned) owned.push_back(item.id);
    if (!item.equipped) continue;
    // The null check keeps the first equipped cape in list order; later ones are passed over.
    if (cape.is_null() && item.category == kCapesCategory) cape = item.id;
    // Having a model is what makes an equipped item a wearable here; its category is not looked
    // at.
    if (item.model) wearables.push_back(item.id);
  }
  json::Value emotes = json::Value::array();
  json::Value wheel = json::Value::array();
  // The wheel keeps all eight slots, blanks included, so positions survive; "emotes" gets the
  // filled ones. The short id is copied into "emotes" before the wheel takes it by move, so these
  // two steps cannot be swapped.
  for (const auto& slot : load_emote_wheel(data_dir, items)) {
    auto short_id = without_emote_prefix(slot);
    if (!slot.empty()) emotes.push_back(short_id);
    wheel.push_back(std::move(short_id));
  }
  json::Value file = json::Value::object();
  file["cape"] = std::move(cape);
  file["emotes"] = std::move(emotes);
  file["owned"] = std::move(owned);
  file["player"] = std::string(player_uuid);
  file["syncedAt"] = synced_at;
  file["updatedAt"] = updated_at;
  file["wearables"] = std::move(wearables);
  file["wheel"] = std::move(wheel);

  // Fixed layout and key order make equal data give equal text, which a comparison with the stored
  // file depends on.
  if (auto w = base::write_file_if_changed(
          outfit_file_path(game_dir),
          json::write(file, json::Layout::pretty, json::KeyOrder::byte_order),
          base::FileAccess::usual, base::MakeFolders::yes);
      !w) {
    return base::fail(std::move(w));
  }
  return {};
}

std::optional<OutfitStamps> read_cosmetics_file_stamps(const paths::GameDir& game_dir) {
  auto value = read_outfit_json(game_dir);
  if (!value) return std::nullopt;
  // Valid JSON that is no object, such as null, gives zero stamps instead of none. The conditional
  // writer treats both alike, since 0 is not above 0.
  if (!value->is_object()) return OutfitStamps{};
  return OutfitStamps{stamp_of(*value, "updatedAt"), stamp_of(*value, "syncedAt")};
}

std::optional<Outfit> read_cosmetics_file_outfit(const paths::GameDir& game_dir) {
  auto value = read_outfit_json(game_dir);
  if (!value) return std::nullopt;
  Outfit outfit;
  if (!value->is_object()) return outfit;
  if (auto it = value->find("cape"); it != value->end() && it->is_string()) {
    outfit.equipped.push_back(it->get<std::string>());
  }
  for (auto& id : json_string_array(*value, "wearables")) outfit.equipped.push_back(std::move(id));
  extend_emote_ids(outfit.equipped, json_string_array(*value, "emotes"));
  extend_emote_ids(outfit.wheel, json_string_array(*value, "wheel"));
  return outfit;
}

base::Result<bool> write_cosmetics_file_if_clean(const paths::GameDir& game_dir,
                                                 const std::filesystem::path& data_dir,
                                                 std::string_view player_uuid,
                                                 const std::vector<Cosmetic>& items,
                                                 const base::Clock& clock) {
  // The comparison is strict: 5/3 is left alone and 5/5 is overwritten. A lone updatedAt of 5 is
  // left alone as well, because the absent syncedAt counts as 0. A file that gives no stamps,
  // missing or damaged, is written anew.
  if (auto stamps = read_cosmetics_file_stamps(game_dir);
      stamps && stamps->updated_at > stamps->synced_at) {
    return false;
  }
  // One clock reading serves both stamps, so they come out equal and the next call finds the file
  // free to overwrite.
  const auto now = unix_millis_now(clock);
  auto written = write_cosmetics_file(game_dir, data_dir, player_uuid, items, now, now);
  if (!written) return base::fail(std::move(written));
  return true;
}

}  // namespace cosmetics
