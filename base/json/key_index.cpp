// The duplicate-key table of the reader and of map decoding.
#include <bit>
#include <random>

#include "base/json/json.h"

namespace base::json::detail {
namespace {

// Kept per thread and never reset, so a reading has meaning only as the difference between two
// calls of key_index_probes() on the same thread.
thread_local std::uint64_t t_probes = 0;

// Builds the word from p[7] down to p[0], so the result doesn't depend on the host's byte order. p
// must have 8 readable bytes.
std::uint64_t load_le64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

struct HashKey {
  std::uint64_t k0, k1;
};

// Drawn on first use, then fixed for the process: the table keeps hashes and grow() reuses them,
// so a key that changed would make earlier entries impossible to find.
const HashKey& process_hash_key() {
  static const HashKey key = [] {
    std::random_device random;
    auto word = [&random] {
      return (static_cast<std::uint64_t>(random()) << 32) ^ static_cast<std::uint64_t>(random());
    };
    const std::uint64_t k0 = word();
    return HashKey{k0, word()};
  }();
  return key;
}

}  // namespace

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le64(data.data() + i));
  // The tail is at most 7 bytes, so it can't reach the top byte, which holds the length. For 15
  // bytes: one whole word, then 7 bytes at shifts 0 to 48 below 0x0F.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xFF) << 56;
  for (std::size_t i = whole; i < data.size(); ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - whole));
  s.absorb(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t key_index_probes() { return t_probes; }

// Positions number the distinct keys in order of arrival: b, a, b gives nullopt, nullopt, 0.
// Growing comes first, which also gives an empty table its slots before the mask is taken from
// their count.
std::optional<std::size_t> KeyIndex::find_or_add(std::string_view key) {
  // At most half full, so a probe run stays short.
  if ((keys_.size() + 1) * 2 > slots_.size()) grow();
  const HashKey& hk = process_hash_key();
  const std::uint64_t hash = siphash24(hk.k0, hk.k1, key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    ++t_probes;
    Slot& slot = slots_[at];
    if (slot.position == 0) {
      keys_.emplace_back(key);
      // The stored position is one too high on purpose, since 0 marks a free slot.
      slot = Slot{hash, keys_.size()};
      return std::nullopt;
    }
    if (slot.hash == hash && keys_[slot.position - 1] == key) return slot.position - 1;
  }
}

// Sizes stay powers of two, as `& mask` requires. With 16 slots the ninth key (9 * 2 > 16) doubles
// them.
void KeyIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  t_probes += old.size();
  for (const Slot& slot : old) {
    if (slot.position == 0) continue;
    std::size_t at = slot.hash & mask;
    for (++t_probes; slots_[at].position != 0; ++t_probes) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// Appends without looking the key up, so `earlier` must come from a KeyIndex that has seen this
// object's keys in the same order. Only then does its position match the member's.
void set_member(Value& object, std::optional<std::size_t> earlier, std::string key, Value value) {
  auto& members = static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>());
  if (earlier) {
    members[*earlier].second = std::move(value);
  } else {
    members.emplace_back(std::move(key), std::move(value));
  }
}

}  // namespace base::json::detail
