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
      {"0.3.40-beta.1", "0.3.39", true}, {"0.3.39+2", "0.3.39", false},
      {"0.3.39", "0.3.39", false},       {"1.2.0", "1.2", true},
      {"1.2", "1.2.0", false},           {"0.10.0", "0.9.9", true},
      {"0.3.38", "0.3.39", false},       {"v0.4.0", "0.3.39", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered;
}

}  // namespace
}  // namespace updater
