/*
 * Tests the policy from three sides: how JSON text becomes a ModPolicy, what the check answers for
 * a project, and which JSON the page receives. The reading tests go through the public codec,
 * while the check tests start from the default policy or small variants of it. The refusal texts
 * are compared in full, so a change of wording in the code must be made here too.
 */
#include "launcher/src/config/mod_policy.h"

#include <gtest/gtest.h>

namespace json = base::json;
using config::ModPolicy;

namespace {
json::Result<ModPolicy> read(std::string_view text) {
  return json::decode(text, config::mod_policy_codec());
}
}  // namespace

TEST(ModPolicy, Defaults) {
  const ModPolicy p = config::default_mod_policy();
  EXPECT_EQ(p.mode, "blocklist");
  // Stops the test on a wrong size, because front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(p.blocked.size(), 13u);
  EXPECT_EQ(p.blocked.front(), (config::BlockedMod{"xaeros-minimap", "minimap met spelersradar"}));
  EXPECT_EQ(p.blocked.back(), (config::BlockedMod{"auto-clicker", "automatisch klikken"}));
  EXPECT_EQ(p.blocked_keywords,
            (std::vector<std::string>{"xray", "x-ray", "killaura", "autoclicker", "cheat"}));
  EXPECT_TRUE(p.allowed.empty());
}

TEST(ModPolicy, AbsentKeysKeepDefaultsKeyByKey) {
  // A given "blocked" replaces the default list instead of adding to it, while the keys left out
  // keep their defaults. Unknown keys ("extra", "x") are skipped, and one list may mix the object
  // and array forms of an entry.
  auto p =
      read(R"({"blocked": [{"slug": "a", "reason": "r", "extra": 1}, ["b", "s"]], "x": null})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->mode, "blocklist");
  EXPECT_EQ(p->blocked, (std::vector<config::BlockedMod>{{"a", "r"}, {"b", "s"}}));
  EXPECT_EQ(p->blocked_keywords.size(), 5u);

  // The three values fill mode, blocked and blockedKeywords in field order; the fourth field,
  // allowed, keeps its default, the empty list.
  auto arr = read(R"(["allowlist", [], ["k"]])");
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(arr->mode, "allowlist");
  EXPECT_TRUE(arr->blocked.empty());
  EXPECT_EQ(arr->blocked_keywords, std::vector<std::string>{"k"});
  EXPECT_TRUE(arr->allowed.empty());
}

TEST(ModPolicy, Refusals) {
  // Covers wrong top-level types, null for a field, repeated keys at both levels, entries with too
  // few or too many values, and a fifth value where the policy has four fields.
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

TEST(ModPolicy, Check) {
  const ModPolicy def = config::default_mod_policy();
  ModPolicy xray_policy = def;
  xray_policy.blocked.clear();
  xray_policy.blocked_keywords = {"XRay"};
  ModPolicy empty_keyword = def;
  // An empty string is found in any text, so this keyword refuses every project that reaches the
  // keyword test.
  empty_keyword.blocked_keywords = {""};
  ModPolicy allow_sodium{"allowlist", {}, {}, {"sodium"}};
  ModPolicy allow_nothing = def;
  allow_nothing.mode = "allowlist";
  ModPolicy capital_allow = allow_sodium;
  // Falls to the blocklist rules, where both lists are empty, so "iris" passes although only
  // "sodium" is allowed.
  capital_allow.mode = "Allowlist";

  struct Case {
    // Points at the local policies above, which have to outlive the table.
    const ModPolicy* policy;
    std::string slug, id, title;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {&def, "sodium", "AANobbMI", "Sodium", std::nullopt},
      {&def, "Wurst", "x", "W", "Niet toegestaan op ZELK: cheat-client"},
      {&def, "x", "WURST", "W", "Niet toegestaan op ZELK: cheat-client"},
      // A blocked slug wins over a keyword in the title.
      {&def, "wurst", "x", "Xray helper", "Niet toegestaan op ZELK: cheat-client"},
      {&def, "vision", "x", "Super X-Ray", "Niet toegestaan op ZELK (x-ray)"},
      {&def, "anticheatfoo", "x", "Nice", "Niet toegestaan op ZELK (cheat)"},
      // The id and description take no part in the keyword test.
      {&def, "nice", "xray", "Nice", std::nullopt},
      {&xray_policy, "my-xray", "x", "T", "Niet toegestaan op ZELK (XRay)"},
      {&empty_keyword, "any", "x", "T", "Niet toegestaan op ZELK ()"},
      {&allow_sodium, "SODIUM", "x", "T", std::nullopt},
      {&allow_sodium, "x", "Sodium", "T", std::nullopt},
      {&allow_sodium, "iris", "x", "T", "Staat niet op de lijst van toegestane mods"},
      {&allow_nothing, "sodium", "x", "T", "Staat niet op de lijst van toegestane mods"},
      // Only the exact mode text selects the allowlist.
      {&capital_allow, "iris", "x", "T", std::nullopt},
      // Full Unicode lower-casing of the haystack: "İ" becomes "i̇".
      {&xray_policy, "a", "x", "XRAY İ", "Niet toegestaan op ZELK (XRay)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::check_mod_policy(*c.policy, c.slug, c.id, c.title), c.refusal)
        << c.slug << " / " << c.title;
  }
}

TEST(ModPolicy, PageForm) {
  // Each list holds a different letter, so two swapped fields would show in the output.
  ModPolicy p{"blocklist", {{"a", "r"}}, {"k"}, {"s"}};
  EXPECT_EQ(
      json::write(config::mod_policy_json(p)),
      R"({"mode":"blocklist","blocked":[{"slug":"a","reason":"r"}],"blockedKeywords":["k"],"allowed":["s"]})");
  const auto def = config::mod_policy_json(config::default_mod_policy());
  EXPECT_EQ(def["blocked"].size(), 13u);
  EXPECT_EQ(def["blockedKeywords"].size(), 5u);
}
