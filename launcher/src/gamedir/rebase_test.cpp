/*
 * Checks path rebasing on plain strings, first through a table of paths moved between one pair of
 * folders, then on letters outside ASCII; no folder needs to exist.
 */
#include "launcher/src/gamedir/rebase.h"

#include <gtest/gtest.h>

namespace {

TEST(RebasePath, Cases) {
  struct Case {
    std::string path;
    std::optional<std::string> want;
  };
  const std::string old_dir = "/home/speler/.local/share/TavenMoor";
  const std::string new_dir = "/home/speler/.local/share/ZELK RP/";  // trailing "/" ignored
  std::vector<Case> cases = {
      {"/home/speler/.local/share/TavenMoor", "/home/speler/.local/share/ZELK RP"},
      {"/home/speler/.local/share/TavenMoor/", "/home/speler/.local/share/ZELK RP/"},
      {"  /HOME/speler/.local/share/tavenmoor/java/bin/java \t",
       "/home/speler/.local/share/ZELK RP/java/bin/java"},
      {"/home/speler/.local/share/TavenMoor\\runtime",
       "/home/speler/.local/share/ZELK RP\\runtime"},
      {"/home/speler/.local/share/TavenMoorX/java", std::nullopt},  // sibling
      {"/home/speler/.local/share/TavenMoo", std::nullopt},         // shorter
      {"/elders/TavenMoor", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The added "//" shows that repeated trailing separators of the old folder are dropped too,
    // not just one.
    EXPECT_EQ(gamedir::rebase_path(c.path, old_dir + "//", new_dir), c.want) << c.path;
  }
}

TEST(RebasePath, NonAsciiLettersCompareExactly) {
  // In UTF-8 both spellings have the same length, so it is the comparison of the bytes of É and é
  // that refuses this path.
  EXPECT_EQ(gamedir::rebase_path("/data/ÉÉN/x", "/data/één", "/n"), std::nullopt);
  EXPECT_EQ(gamedir::rebase_path("/data/één/x", "/data/één", "/n"), "/n/x");
}

}  // namespace
