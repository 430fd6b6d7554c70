/*
 * Checks which spellings of a UUID are accepted and which candidate is picked, with no files or
 * network involved.
 */
#include "launcher/src/accounts/player_uuid.h"

#include <gtest/gtest.h>

namespace accounts {
namespace {

TEST(PlayerIds, NormalizeAndPick) {
  const std::string dashed = "0123abcd-4567-89ef-0123-456789abcdef";
  for (const char* same :
       {"0123ABCD-4567-89EF-0123-456789ABCDEF", "0123abcd456789ef0123456789abcdef",
        "0-123abcd45-6789ef0123456789abc-def"}) {
    EXPECT_EQ(normalize_uuid(same), dashed) << same;
  }
  // In turn 31 digits, 33 digits, 32 characters ending in a "g", and nothing.
  for (const char* bad : {"0123abcd456789ef0123456789abcde", "0123abcd456789ef0123456789abcdef0",
                          "0123abcd456789ef0123456789abcdeg", ""}) {
    EXPECT_FALSE(normalize_uuid(bad)) << bad;
  }
  const std::string offline = "00000000-0000-3000-8000-000000000000";
  const std::string online = "00000000-0000-4000-8000-000000000001";
  // Skips an absent id, a version 3 id and a word that is no UUID before reaching the fourth
  // candidate.
  EXPECT_EQ(pick_online_uuid({std::nullopt, offline, "onzin", online}), online);
  EXPECT_FALSE(pick_online_uuid({std::nullopt, offline}));
  // Version 1 passes, because only version 3 is refused.
  EXPECT_EQ(pick_online_uuid({"00000000000010008000000000000000"}),
            "00000000-0000-1000-8000-000000000000");
}

}  // namespace
}  // namespace accounts
