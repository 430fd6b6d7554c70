/*
 * Checks the built-in mod policy and how its codec reads JSON. Every decoding test goes through
 * the read helper, so an accepted text yields a policy and a refused one an error. Together the
 * tests fix which gaps the codec fills with defaults and which shapes it turns down.
 */
#include "launcher/src/modrinth/mod_policy.h"

#include <gtest/gtest.h>

namespace json = base::json;
using modrinth::ModPolicy;

namespace {
json::Result<ModPolicy> read(std::string_view text) {
  return json::decode(text, modrinth::mod_policy_codec());
}
}  // namespace

TEST(ModPolicy, Defaults) {
  const ModPolicy p = modrinth::default_mod_policy();
  EXPECT_EQ(p.mode, "blocklist");
  ASSERT_EQ(p.blocked.size(), 13u);
  EXPECT_EQ(p.blocked.front(),
            (modrinth::BlockedMod{"xaeros-minimap", "minimap met spelersradar"}));
  EXPECT_EQ(p.blocked.back(), (modrinth::BlockedMod{"auto-clicker", "automatisch klikken"}));
  EXPECT_EQ(p.blockedKeywords,
            (std::vector<std::string>{"xray", "x-ray", "killaura", "autoclicker", "cheat"}));
  EXPECT_TRUE(p.allowed.empty());
}

TEST(ModPolicy, AbsentKeysKeepDefaultsKeyByKey) {
  // Unknown keys are passed over, both at the top ("x") and inside an entry ("extra"), and an
  // entry may be an object or a two-item array.
  auto p =
      read(R"({"blocked": [{"slug": "a", "reason": "r", "extra": 1}, ["b", "s"]], "x": null})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->mode, "blocklist");
  EXPECT_EQ(p->blocked, (std::vector<modrinth::BlockedMod>{{"a", "r"}, {"b", "s"}}));
  EXPECT_EQ(p->blockedKeywords.size(), 5u);

  // The array form gives the fields by position, so a missing tail keeps its defaults.
  auto arr = read(R"(["allowlist", [], ["k"]])");
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(arr->mode, "allowlist");
  EXPECT_TRUE(arr->blocked.empty());
  EXPECT_EQ(arr->blockedKeywords, std::vector<std::string>{"k"});
  EXPECT_TRUE(arr->allowed.empty());
}

TEST(ModPolicy, Refusals) {
  // A key may be absent but not null or repeated, and an entry needs exactly two texts.
  const char* bad[] = {
      "null",
      "\"blocklist\"",
      "3",
      R"({"mode": null})",
      R"({"mode": "a", "mode": "b"})",
      R"({"blocked": {}})",
      R"({"blocked": [{"slug": "a"}]})",
      R"({"blocked": [{"slug": "a", "reason": "r", "slug": "b"}]})",
      R"({"blocked": [["a"]]})",
      R"({"blocked": [["a", "r", "x"]]})",
      R"({"blocked": [["a", 1]]})",
      R"({"allowed": [null]})",
      R"(["blocklist", [], [], [], "vijfde"])",
  };
  for (const char* text : bad) EXPECT_FALSE(read(text)) << text;
}
