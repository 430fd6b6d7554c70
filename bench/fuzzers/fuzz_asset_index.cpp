// The asset index as the install reads it, straight off the text: it takes
// and refuses what a whole parse takes and refuses, with the same fault, and
// gives the members of `objects` in order with their hash and size. What is
// planned from it lies in the objects folder under its own hash, each hash
// once, or the plan is refused for a hash that is no hash.
// Input: the index text.

#include <algorithm>
#include <set>

#include "bench/fuzzers/fuzz_install.h"

namespace json = base::json;

namespace {

void check_entries(const std::deque<install::AssetEntry>& entries, const json::Value& whole) {
  const json::Value* objects = install::object_member(whole, "objects");
  fuzz_check(entries.size() == (objects ? objects->size() : 0), "members lost or added");
  if (!objects) return;
  std::size_t i = 0;
  for (const auto& [name, value] : objects->items()) {
    const install::AssetEntry& entry = entries[i++];
    fuzz_check(entry.name == name, "a member out of place");
    fuzz_check(entry.hash == json::text_member(value, "hash"), "another hash than the text's");
    const auto size = install::non_negative_integer(json::member(value, "size"));
    fuzz_check(entry.size == size, "another size than the text's");
  }
}

void check_plan(const std::deque<install::AssetEntry>& entries) {
  const paths::GameDirs& folders = fuzz_game_dirs();
  const paths::GameDir& game_dir = fuzz_game_dir();
  const std::string store = "https://assets.example";
  auto items = install::plan_assets(entries, store, game_dir);
  if (!items) {
    const bool named = std::ranges::any_of(entries, [&](const install::AssetEntry& entry) {
      if (!entry.hash) return false;
      auto checked = install::check_asset_hash(*entry.hash);
      return !checked && checked.error() == items.error();
    });
    fuzz_check(named, "a plan refused without a bad hash");
    return;
  }
  const auto objects = folders.assets / "objects";
  std::set<std::string> planned;
  for (const auto& item : *items) {
    const std::string hash = item.dest.path().filename().string();
    fuzz_check(item.expected_sha1 == hash, "an object not named by its hash");
    fuzz_check(install::check_asset_hash(hash).has_value(), "an object named by no hash");
    fuzz_check(item.dest.path() == objects / hash.substr(0, 2) / hash,
               "an object outside its folder");
    fuzz_check(item.url == store + "/" + hash.substr(0, 2) + "/" + hash,
               "an object from elsewhere");
    fuzz_check(planned.insert(hash).second, "a hash planned twice");
  }
  // Nothing exists in the folder, so every hash is fetched.
  for (const auto& entry : entries) {
    fuzz_check(!entry.hash || planned.contains(*entry.hash), "a hashed object left out");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz_text(data, size);
  auto entries = install::read_asset_index(text);
  auto whole = json::parse(text);
  fuzz_check(entries.has_value() == whole.has_value(), "the index reader and a parse disagree");
  if (!entries) {
    fuzz_check(entries.error() == whole.error(), "the index reader gives another fault");
    return 0;
  }
  check_entries(*entries, *whole);
  check_plan(*entries);
  return 0;
}
