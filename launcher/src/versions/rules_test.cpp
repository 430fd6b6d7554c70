/*
 * Feeds JSON rule lists to the rule evaluation and compares the answers, with a separate check for
 * the null pointer. The expected answers hold for linux on x86_64 only, so the test first asserts
 * the architecture and stops there on another build. Each row is parsed afresh, and a mismatch
 * prints its JSON text.
 */
#include "launcher/src/versions/rules.h"

#include <gtest/gtest.h>

namespace versions {
namespace {

using base::json::Value;

TEST(RulesAllow, Table) {
  // Written for an x86_64 build machine (the only one we build on).
  ASSERT_EQ(rules_machine_arch(), "x86_64");
  struct Case {
    const char* rules;
    bool allowed;
  };
  // After an allow, the "osx" disallow is skipped and the answer stays true, while the "linux" one
  // applies and turns it false.
  const Case cases[] = {
      {"null", true},
      {"{}", true},
      {"[]", false},
      {R"([{"action":"allow"}])", true},
      {R"([{"action":"disallow"}])", false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", true},
      {R"([{"action":"allow","os":{"name":7}}])", true},
      {R"([{"action":"allow","os":"linux"}])", true},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false},
      {R"([{"action":"allow","os":{"arch":"arm64"}}])", false},
      {R"([{"action":"allow","os":{"name":"linux","arch":"x86_64"}}])", true},
      {R"([{"action":"allow","os":{"arch":"sparc"}}])", true},
      {R"([{"action":"allow"},"junk"])", false},
      {R"(["junk",{"action":"allow"}])", true},
      {R"([{"action":"ALLOW"}])", false},
      {R"([{"os":{"name":"linux"}}])", false},
  };
  for (const auto& c : cases) {
    Value rules = Value::parse(c.rules);
    EXPECT_EQ(rules_allow(rules), c.allowed) << c.rules;
  }
  // A bare nullptr picks the pointer overload, because a pointer conversion outranks building a
  // JSON value.
  EXPECT_TRUE(rules_allow(nullptr));
}

}  // namespace
}  // namespace versions
