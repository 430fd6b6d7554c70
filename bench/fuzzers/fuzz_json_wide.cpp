// Wide JSON objects: an object of up to 100,000 keys, some given twice, read
// as a whole value, checked without building, and decoded as a map. A repeat
// is refused by name (the first one in the text) or, where repeats are
// allowed, the later value wins and the key keeps its first place; the same
// keys in a sibling or nested object are no repeat. Too slow a reading ends
// the run through libFuzzer's -timeout.
// Input: the number of generated keys on the first line (a "+" after it
// gives the listed keys once more at the end), then one listed key a line;
// the object holds the listed keys, the generated keys (the first listed key
// with a number after it), and the repeat.

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/json.h"
#include "base/text/text.h"
#include "bench/fuzzers/fuzz_check.h"

namespace json = base::json;

namespace {

constexpr std::size_t kMaxGenerated = 100'000;

std::vector<std::string> member_keys(std::string_view text) {
  auto [head, rest] = fuzz_halves(text);
  const bool repeat = head.ends_with('+');
  if (repeat) head.remove_suffix(1);
  std::size_t generated = 0;
  std::from_chars(head.data(), head.data() + head.size(), generated);
  generated = std::min(generated, kMaxGenerated);

  std::vector<std::string> listed;
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find('\n', start), rest.size());
    listed.push_back(base::utf8_lossy(rest.substr(start, end - start)));
    start = end + 1;
  }
  std::vector<std::string> keys = listed;
  const std::string prefix = listed.empty() ? std::string("k") : listed.front();
  for (std::size_t i = 0; i < generated; ++i) keys.push_back(prefix + std::to_string(i));
  if (repeat) keys.insert(keys.end(), listed.begin(), listed.end());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::vector<std::string> keys = member_keys(fuzz_text(data, size));

  // What a reader must make of it: each key at its first place with its last
  // value, and the first key that comes a second time.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::size_t> last;
  const std::string* first_repeat = nullptr;
  std::string object = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) object += ',';
    object += json::quote(keys[i]) + ':' + std::to_string(i);
    if (last.insert_or_assign(keys[i], i).second) {
      order.push_back(keys[i]);
    } else if (!first_repeat) {
      first_repeat = &keys[i];
    }
  }
  object += '}';
  const std::string text = "[" + object + ",{\"w\":" + object + "}]";

  auto strict = json::parse(text);
  fuzz_check(strict.has_value() == !first_repeat, "a repeat taken, or a refusal without one");
  if (!strict) {
    fuzz_check(strict.error().message == "duplicate field `" + *first_repeat + "`",
               "the refusal names another key");
  }

  auto lenient = json::parse(text, {json::Duplicates::last_wins});
  fuzz_check(lenient.has_value(), "a repeat refused where the last one wins");
  const json::Value& read = (*lenient)[0];
  fuzz_check(read.is_object() && read.size() == order.size(), "keys lost or added");
  std::size_t place = 0;
  for (const auto& [key, value] : read.items()) {
    fuzz_check(key == order[place++], "a key moved");
    fuzz_check(value == last.at(key), "a key kept another value than its last");
  }
  fuzz_check((*lenient)[1]["w"] == read, "the nested copy reads otherwise");
  if (strict) fuzz_check(*strict == *lenient, "the strict and the lenient read differ");

  json::Reader checked(text);
  fuzz_check((checked.check_value() && checked.finish()) == !first_repeat,
             "checking without building disagrees with reading");

  const auto as_maps = json::decode(text, json::list(json::map_of(json::codec<json::Value>())));
  fuzz_check(as_maps.has_value() == !first_repeat, "the map decoder disagrees with reading");
  if (as_maps) {
    fuzz_check(as_maps->size() == 2 && (*as_maps)[0].size() == order.size(),
               "the map decoder lost members");
  }
  return 0;
}
