// A loader profile as the install plans from it: each library's Maven name
// gives a file below the libraries folder, fetched from the same relative
// path of its repository (the library's own or the loader's), each library
// once, on the class path in plan order.
// Input: the profile text.

#include "bench/fuzzers/fuzz_install.h"

namespace json = base::json;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto profile = json::parse(fuzz_text(data, size));
  if (!profile) return 0;
  const paths::GameDirs& folders = fuzz_game_dirs();
  const paths::GameDir& game_dir = fuzz_game_dir();

  const auto plan = fuzz_plan_libraries([&](install::Plan& plan) {
    return install::plan_fabric_libraries(plan, *profile, "https://maven.example/", game_dir);
  });
  if (!plan) return 0;
  for (const auto& item : plan->items) {
    const std::string relative =
        item.dest.path().lexically_relative(folders.libraries).generic_string();
    fuzz_check(item.url.ends_with("/" + relative), "a library fetched from another path");
  }
  return 0;
}
