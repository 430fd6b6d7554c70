#pragma once

// The local cosmetics store: the shop that lives on this computer when the
// website account is not the player's identity. It knows only the built-in
// catalogue and keeps a coin balance, the owned and equipped ids and a change
// stamp in cosmetics-stub.json in the launcher data folder.
//
// Every operation holds the store's one lock from its first read to its file
// write, so the file always holds the state after the last finished change.
// Callers that make several calls in a row do not hold it in between.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/clock/clock.h"
#include "base/result/result.h"
#include "launcher/src/cosmetics/cosmetic.h"

namespace store {

using cosmetics::Cosmetic;
using Items = std::vector<Cosmetic>;

inline constexpr std::string_view kStubFile = "cosmetics-stub.json";

inline constexpr std::string_view kUnknownItemText = "Onbekend item";
inline constexpr std::string_view kNotForSaleText = "Dit item is niet te koop";
inline constexpr std::string_view kNotEnoughCoinsText = "Niet genoeg TavenCoins";
inline constexpr std::string_view kNotOwnedText = "Je hebt dit item nog niet";
inline constexpr std::string_view kWheelFullText = "Je emote-wiel is vol (max 8)";
inline constexpr std::string_view kNotAnEmoteSuffix = " is geen emote";
inline constexpr std::string_view kEmoteNotOwnedText = "Je hebt deze emote nog niet";

// The store as every caller sees it. The player UUID is passed along by the
// callers; the local store serves whoever plays on this computer and ignores it.
class CosmeticsStore {
 public:
  virtual ~CosmeticsStore() = default;
  // The catalogue with the owned and equipped marks.
  virtual Items list(std::string_view player_uuid) = 0;
  virtual std::uint32_t balance(std::string_view player_uuid) = 0;
  virtual base::Result<Items> buy(std::string_view player_uuid, std::string_view item_id) = 0;
  // Puts an item on or takes it off; an item of a slot replaces the one worn.
  virtual base::Result<Items> equip(std::string_view player_uuid, std::string_view item_id) = 0;
  // The equipped emotes become exactly these (at most eight).
  virtual base::Result<Items> set_emotes(std::string_view player_uuid,
                                         const std::vector<std::string>& ids) = 0;
  // Takes over an outfit chosen in the game: the ids the player may use.
  virtual Items set_equipped(std::string_view player_uuid, const std::vector<std::string>& ids) = 0;
  virtual std::uint64_t updated_at() = 0;
  virtual void set_updated_at(std::uint64_t stamp) = 0;
};

// A change stamp (Unix milliseconds) more than a day ahead of the clock is
// not believed: it would win every comparison of stamps for good. The game's
// outfit file with such a stamp is taken over but stamped now, and such a
// stamp in cosmetics-stub.json reads as 0.
inline constexpr std::uint64_t kStampLeadLimitMs = 24ull * 60 * 60 * 1000;
bool stamp_too_far_ahead(std::uint64_t stamp, const base::Clock& clock);

// What cosmetics-stub.json holds.
struct StubState {
  std::uint32_t balance = 2000;
  std::unordered_set<std::string> owned{"emote_zwaaien"};
  std::unordered_set<std::string> equipped{"emote_zwaaien"};
  std::uint64_t updated_at = 0;
};

// Reads the file's text: an object with "balance", "owned", "equipped" and an
// optional "updatedAt" in any order (or an array of those values); none when
// the text is not such a state.
std::optional<StubState> parse_stub_state(std::string_view text);
// The compact text: {"balance":..,"owned":[..],"equipped":[..],"updatedAt":..}
std::string write_stub_state(const StubState& state);

class StubStore final : public CosmeticsStore {
 public:
  // Reads `path` (cosmetics-stub.json); a missing or bad file gives the
  // starting state. Nothing is written until the first change.
  explicit StubStore(std::filesystem::path path, const base::Clock& clock);

  Items list(std::string_view player_uuid) override;
  std::uint32_t balance(std::string_view player_uuid) override;
  base::Result<Items> buy(std::string_view player_uuid, std::string_view item_id) override;
  base::Result<Items> equip(std::string_view player_uuid, std::string_view item_id) override;
  base::Result<Items> set_emotes(std::string_view player_uuid,
                                 const std::vector<std::string>& ids) override;
  Items set_equipped(std::string_view player_uuid, const std::vector<std::string>& ids) override;
  std::uint64_t updated_at() override;
  void set_updated_at(std::uint64_t stamp) override;

 private:
  Items items_locked() const;
  // Moves the stamp on (by at least 1, to now when the clock is ahead) and
  // writes the file; a failed write is left for the next change to repair.
  void changed_locked();
  void save_locked() const;
  bool may_use_locked(std::string_view id) const;

  const std::filesystem::path path_;
  const base::Clock& clock_;
  std::mutex mutex_;
  StubState state_;
};

// The store of the launcher data folder (<data folder>/cosmetics-stub.json),
// its change stamps on `clock`, which the store keeps alive. A null clock is
// refused (std::invalid_argument): the caller's time source is never guessed.
std::shared_ptr<CosmeticsStore> open_local_store(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<const base::Clock> clock);

}  // namespace store
