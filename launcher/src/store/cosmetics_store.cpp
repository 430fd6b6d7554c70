/*
 * Keeps the local shop's state in memory and mirrors it to one JSON file. The constructor loads
 * that file once; after that the memory copy leads, and operations check ids against the
 * catalogue, change the sets, and go through changed_locked to move the stamp and save. Helpers
 * ending in _locked expect the caller to hold the mutex, which is not recursive, so code inside
 * the class must not call a public method while holding it.
 */
#include "launcher/src/store/cosmetics_store.h"

#include <limits>
#include <stdexcept>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/cosmetics/catalogue.h"
#include "launcher/src/cosmetics/outfit_file.h"

namespace store {

namespace json = base::json;
using cosmetics::find_item;
using cosmetics::Item;

namespace {

// The file's shape as decoded, with lists where StubState has sets. The zero balance here is no
// starting balance: the field is required, so a file without it is rejected.
struct StubFile {
  std::uint32_t balance = 0;
  std::vector<std::string> owned;
  std::vector<std::string> equipped;
  std::uint64_t updated_at = 0;
};

const json::Table<StubFile>& stub_table() {
  static const json::Table<StubFile> table{"StubState",
                                           {json::required_field("balance", &StubFile::balance),
                                            json::required_field("owned", &StubFile::owned),
                                            json::required_field("equipped", &StubFile::equipped),
                                            json::field("updatedAt", &StubFile::updated_at)}};
  return table;
}

// A null item, from an id the catalogue does not know, counts as no emote.
bool is_emote_item(const Item* item) { return item && item->slot == cosmetics::kEmoteSlot; }

bool is_free_emote_item(const Item* item) { return is_emote_item(item) && item->price == 0; }

// An unreadable or undecodable file gives the default StubState: 2000 coins and one owned,
// equipped emote. The next successful save then replaces that file.
StubState load_state(const std::filesystem::path& path) {
  auto text = base::read_file(path, base::kRecordFileLimit);
  if (!text) return {};
  auto state = parse_stub_state(*text);
  return state ? std::move(*state) : StubState{};
}

}  // namespace

// Repeated ids collapse in the sets. Ids are not checked against the catalogue here, so later code
// must cope with a find_item that returns null.
std::optional<StubState> parse_stub_state(std::string_view text) {
  auto file = json::decode(text, stub_table());
  if (!file) return std::nullopt;
  StubState state;
  state.balance = file->balance;
  state.owned = {file->owned.begin(), file->owned.end()};
  state.equipped = {file->equipped.begin(), file->equipped.end()};
  state.updated_at = file->updated_at;
  return state;
}

// The sets are unordered, so the order of ids in the arrays carries no meaning and may differ
// between writes.
std::string write_stub_state(const StubState& state) {
  json::Value out = json::Value::object();
  out["balance"] = state.balance;
  out["owned"] = json::Value::array();
  for (const auto& id : state.owned) out["owned"].push_back(id);
  out["equipped"] = json::Value::array();
  for (const auto& id : state.equipped) out["equipped"].push_back(id);
  out["updatedAt"] = state.updated_at;
  return json::write(out);
}

bool stamp_too_far_ahead(std::uint64_t stamp, const base::Clock& clock) {
  const std::uint64_t now = cosmetics::unix_millis_now(clock);
  // The first test guards the unsigned subtraction, which would wrap for a stamp in the past. With
  // now at 5,000,000, a stamp of 91,400,000 is exactly a day ahead and still accepted; one more is
  // too far.
  return stamp > now && stamp - now > kStampLeadLimitMs;
}

StubStore::StubStore(std::filesystem::path path, const base::Clock& clock)
    : path_(std::move(path)), clock_(clock), state_(load_state(path_)) {
  // Resets the stamp in memory only; the file keeps the old one until the next save.
  if (stamp_too_far_ahead(state_.updated_at, clock_)) state_.updated_at = 0;
}

Items StubStore::items_locked() const {
  cosmetics::IdSet owned(state_.owned.begin(), state_.owned.end());
  cosmetics::IdSet equipped(state_.equipped.begin(), state_.equipped.end());
  return cosmetics::catalogue_to_cosmetics(owned, equipped);
}

void StubStore::changed_locked() {
  const std::uint64_t old = state_.updated_at;
  // Saturates: a stamp at the top must not wrap round to 0.
  const std::uint64_t next = old == std::numeric_limits<std::uint64_t>::max() ? old : old + 1;
  // With an old stamp of 7,000,000 and a clock at 5,000,000 the result is 7,000,001; with the
  // clock at 9,000,000 it is 9,000,000.
  state_.updated_at = std::max(next, cosmetics::unix_millis_now(clock_));
  save_locked();
}

void StubStore::save_locked() const {
  // A failed write leaves the file as it was; the newer state stays in
  // memory and goes out with the next change.
  (void)base::write_file_atomic(path_, write_stub_state(state_));
}

// True for an owned id even when the catalogue lacks it, so callers still have to check the item
// itself.
bool StubStore::may_use_locked(std::string_view id) const {
  return state_.owned.contains(std::string(id)) || is_free_emote_item(find_item(id));
}

Items StubStore::list(std::string_view) {
  std::lock_guard lock(mutex_);
  return items_locked();
}

std::uint32_t StubStore::balance(std::string_view) {
  std::lock_guard lock(mutex_);
  return state_.balance;
}

base::Result<Items> StubStore::buy(std::string_view, std::string_view item_id) {
  std::lock_guard lock(mutex_);
  const Item* item = find_item(item_id);
  if (!item) return base::fail(base::ErrorKind::not_found, std::string(kUnknownItemText));
  // Comes before the price and balance checks, so buying an owned item again costs nothing and
  // leaves the stamp alone.
  if (state_.owned.contains(std::string(item_id))) return items_locked();
  if (item->price == 0) return base::fail(base::ErrorKind::refused, std::string(kNotForSaleText));
  // Also keeps the unsigned subtraction below from wrapping.
  if (state_.balance < item->price)
    return base::fail(base::ErrorKind::refused, std::string(kNotEnoughCoinsText));
  state_.balance -= item->price;
  state_.owned.insert(item->id);
  changed_locked();
  return items_locked();
}

base::Result<Items> StubStore::equip(std::string_view, std::string_view item_id) {
  std::lock_guard lock(mutex_);
  // Runs before the catalogue lookup, so an unknown id that is not owned is refused as not owned;
  // not_found is left for an owned id without a catalogue entry.
  if (!may_use_locked(item_id))
    return base::fail(base::ErrorKind::refused, std::string(kNotOwnedText));
  const Item* item = find_item(item_id);
  if (!item) return base::fail(base::ErrorKind::not_found, std::string(kUnknownItemText));
  auto& equipped = state_.equipped;
  // A worn item comes off before any limit is looked at, so a full wheel can still be emptied.
  if (equipped.contains(item->id)) {
    equipped.erase(item->id);
  } else if (is_emote_item(item)) {
    std::size_t emotes = 0;
    for (const auto& id : equipped) {
      if (is_emote_item(find_item(id))) ++emotes;
    }
    if (emotes >= 8) return base::fail(base::ErrorKind::invalid, std::string(kWheelFullText));
    equipped.insert(item->id);
  } else {
    // Clears the slot before the insert, since the new item would match its own slot. Ids without
    // a catalogue entry stay.
    std::erase_if(equipped, [&](const std::string& id) {
      const Item* other = find_item(id);
      return other && other->slot == item->slot;
    });
    equipped.insert(item->id);
  }
  changed_locked();
  return items_locked();
}

base::Result<Items> StubStore::set_emotes(std::string_view, const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  // Counts the list as given, so nine copies of one emote are refused although the set would hold
  // one.
  if (ids.size() > 8) return base::fail(base::ErrorKind::invalid, std::string(kWheelFullText));
  // Checks the whole list before the first change, so a refused call leaves the outfit as it was.
  for (const auto& id : ids) {
    if (!is_emote_item(find_item(id)))
      return base::fail(base::ErrorKind::invalid, id + std::string(kNotAnEmoteSuffix));
    if (!may_use_locked(id))
      return base::fail(base::ErrorKind::refused, std::string(kEmoteNotOwnedText));
  }
  // Removes just the emotes; what is worn in other slots stays on.
  std::erase_if(state_.equipped,
                [](const std::string& id) { return is_emote_item(find_item(id)); });
  state_.equipped.insert(ids.begin(), ids.end());
  changed_locked();
  return items_locked();
}

// Drops ids the player may not use instead of failing. An empty list takes everything off, and the
// stamp moves even if the outfit stays the same.
Items StubStore::set_equipped(std::string_view, const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  std::unordered_set<std::string> kept;
  for (const auto& id : ids) {
    const Item* item = find_item(id);
    const bool free_emote =
        item && item->category == cosmetics::kEmotesCategory && item->price == 0;
    if (state_.owned.contains(id) || free_emote) kept.insert(id);
  }
  state_.equipped = std::move(kept);
  changed_locked();
  return items_locked();
}

std::uint64_t StubStore::updated_at() {
  std::lock_guard lock(mutex_);
  return state_.updated_at;
}

void StubStore::set_updated_at(std::uint64_t stamp) {
  std::lock_guard lock(mutex_);
  // Stored exactly as given, even when lower than the old one. Going through changed_locked would
  // move it on, and it would no longer equal the caller's stamp.
  state_.updated_at = stamp;
  save_locked();
}

std::shared_ptr<CosmeticsStore> open_local_store(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<const base::Clock> clock) {
  if (!clock) throw std::invalid_argument("open_local_store: no clock");
  // The store keeps its clock alive for as long as it is used.
  struct Held {
    // Declared before the store because members are built in order and the store's constructor
    // needs a live clock; on destruction the store goes first.
    std::shared_ptr<const base::Clock> clock;
    StubStore store;
    Held(const std::filesystem::path& path, std::shared_ptr<const base::Clock> c)
        : clock(std::move(c)), store(path, *clock) {}
  };
  auto held = std::make_shared<Held>(data_dir / kStubFile, std::move(clock));
  // Points at the store but shares ownership of the whole Held, so the clock lives until the last
  // user lets go.
  return std::shared_ptr<CosmeticsStore>(held, &held->store);
}

}  // namespace store
