// The properties files shared with the game client: whatever a file holds,
// updating one key sets that key and leaves every other key's value as it
// was.

#include "base/files/files.h"
#include "base/files/path_below.h"
#include "bench/fuzzers/fuzz_game_dir.h"
#include "launcher/src/properties/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const base::PathBelow file = fuzz_game_dir().below("options.properties");
  fuzz_check(base::write_file_atomic(file, fuzz_text(data, size)).has_value(),
             "cannot write the input");
  const auto before = properties::read_properties(file);
  auto updated = properties::upsert_properties(file, {{"fuzz.key", "wert"}});
  if (!updated) return 0;  // refused (not UTF-8): the file stays as it was
  const auto after = properties::read_properties(file);
  auto it = after.find("fuzz.key");
  fuzz_check(it != after.end() && it->second == "wert", "the updated key does not read back");
  for (const auto& [key, value] : before) {
    if (key == "fuzz.key") continue;
    auto kept = after.find(key);
    fuzz_check(kept != after.end() && kept->second == value, "another key changed");
  }
  fuzz_check(after.size() == before.size() + (before.contains("fuzz.key") ? 0 : 1),
             "keys appeared or went");
  return 0;
}
