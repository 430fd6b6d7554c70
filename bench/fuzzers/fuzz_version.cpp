// The update check's version reading: at most three numbers, and "newer" is a
// strict order (never newer than itself, never both ways).
// Input: two version texts separated by a line feed.

#include "bench/fuzzers/fuzz_check.h"
#include "launcher/src/updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto [a, b] = fuzz_halves(fuzz_text(data, size));
  fuzz_check(updater::parse_version(a).size() <= 3, "more than three numbers");
  fuzz_check(!updater::is_newer_version(a, a), "a version newer than itself");
  fuzz_check(!(updater::is_newer_version(a, b) && updater::is_newer_version(b, a)),
             "two versions each newer than the other");
  return 0;
}
