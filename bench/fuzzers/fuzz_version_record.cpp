// A version record as the install plans from it: the libraries its rules
// allow land below the libraries folder, each library once, on the class
// path in plan order; the asset index it names becomes a file of the index
// folder or is refused; any Java major it asks for reads as a number.
// Input: the record text.

#include "bench/fuzzers/fuzz_install.h"

namespace json = base::json;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto record = json::parse(fuzz_text(data, size));
  if (!record) return 0;
  const paths::GameDirs& folders = fuzz_game_dirs();
  const paths::GameDir& game_dir = fuzz_game_dir();

  (void)fuzz_plan_libraries(
      [&](install::Plan& plan) { return install::plan_game_libraries(plan, *record, game_dir); });

  (void)install::version_java_major(*record);
  const json::Value* index = install::object_member(*record, "assetIndex");
  if (auto id = index ? json::text_member(*index, "id") : std::nullopt;
      id && install::check_version_id(*id)) {
    const auto file = folders.assets / "indexes" / (*id + ".json");
    fuzz_check(file.parent_path() == folders.assets / "indexes" && fuzz_below(file, folders.assets),
               "an asset index outside its folder");
  }
  return 0;
}
