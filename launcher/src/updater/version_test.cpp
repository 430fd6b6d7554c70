/*
 * Checks the reading and the ordering of version texts against two tables of literal cases, each
 * run by its own loop. The first table looks at the number list alone, the second at the yes-or-no
 * comparison, which rests on the same reading. Rows share no state, so their order is free.
 */
#include "launcher/src/updater/version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using V = std::vector<std::uint64_t>;

TEST(Version, Parse) {
  struct Case {
    const char* text;
    V numbers;
  };
  // A capital "V" is not dropped, so "V1" is not all digits and "V1.2" gives 0, 2.
  // 18446744073709551615 is the largest u64; one more no longer fits and reads as 0.
  const Case cases[] = {
      {"1.2.3", {1, 2, 3}},
      {"v1.2.3", {1, 2, 3}},
      {"vvv1.2.3", {1, 2, 3}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.x.3", {1, 0, 3}},
      {"", {0}},
      {"V1.2", {0, 2}},
      {"1.2.3-rc.4", {1, 2, 3}},
      {"0.3.39+2", {0, 3, 39}},
      {"1-2+3", {1, 2, 3}},
      {"1..3", {1, 0, 3}},
      {"18446744073709551615.18446744073709551616", {18446744073709551615ull, 0}},
      {"+1", {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << c.text;
}

TEST(Version, Newer) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.3.40-beta.1", "0.3.39", true},
      {"0.3.39+2", "0.3.39", false},
      {"0.3.39", "0.3.39", false},
      {"1.2.0", "1.2", true},
      {"1.2", "1.2.0", false},
      {"0.10.0", "0.9.9", true},
      {"0.3.38", "0.3.39", false},
      {"v0.4.0", "0.3.39", true},
      // A pre-release ranks below its own release, above the one before.
      {"1.0.0", "1.0.0-rc", true},
      {"1.0.0-rc", "1.0.0", false},
      {"1.0.0+build.7", "1.0.0-rc.2", true},
      {"1.0.0-rc", "0.9.9", true},
      {"1.0.1-rc", "1.0.0", true},
      {"1.0.0-rc", "1.0.0-rc+2", false},
      // Between pre-releases: numbers as numbers, below words; more parts
      // win once the shared ones are equal.
      {"1.0.0-rc.2", "1.0.0-rc.1", true},
      {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"1.0.0-rc.1", "1.0.0-rc.10", false},
      {"1.0.0-rc.01", "1.0.0-rc.1", false},
      {"1.0.0-rc.1", "1.0.0-rc.01", false},
      {"1.0.0-beta", "1.0.0-alpha.9", true},
      {"1.0.0-alpha", "1.0.0-1", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-rc.99999999999999999999999", "1.0.0-rc.18446744073709551615", true},
      // Only a "-" right after the third number opens a pre-release.
      {"1.2.3", "1.2.3.4-rc", false},
      {"1.2.3", "1.2.3-", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered;
}

}  // namespace
}  // namespace updater
