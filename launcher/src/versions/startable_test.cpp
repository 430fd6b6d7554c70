/*
 * Runs check_startable over a table of "libraries" values and checks which records are refused.
 * Each case is parsed into a fresh record and judged under the id 1.16.4. A refusal must also
 * carry the exact Dutch text with that id filled in, the kind and the reason.
 */
#include "launcher/src/versions/startable.h"

#include <gtest/gtest.h>

namespace versions {
namespace {

using base::json::Value;

TEST(CheckStartable, NativesAsClassifiersCannotStart) {
  // An lwjgl entry as records before 1.19 carry it.
  const std::string classifier_natives =
      R"({"name":"org.lwjgl.lwjgl:lwjgl-platform:2.9.4","natives":{"linux":"natives-linux",)"
      R"("osx":"natives-osx","windows":"natives-windows"},"downloads":{"classifiers":{}}})";
  struct Case {
    std::string name;
    std::string libraries;
    bool startable;
  };
  // Both cases that name osx alone expect true, so the table holds on Linux but not on macOS. The
  // refused entry names all three systems.
  const Case cases[] = {
      {"natives as artifacts (1.19 on)",
       R"([{"name":"org.lwjgl:lwjgl:3.3.3:natives-linux","downloads":{"artifact":{}},)"
       R"("rules":[{"action":"allow","os":{"name":"linux"}}]}])",
       true},
      {"natives for this system as classifiers", "[" + classifier_natives + "]", false},
      {"behind plain libraries", R"([{"name":"a:b:1"},"x",)" + classifier_natives + "]", false},
      {"natives for other systems only",
       R"([{"name":"ca.weblite:java-objc-bridge:1.0.0","natives":{"osx":"natives-osx"}}])", true},
      {"a library for another system",
       R"([{"name":"x:y:1","natives":{"linux":"natives-linux"},)"
       R"("rules":[{"action":"allow","os":{"name":"osx"}}]}])",
       true},
      {"natives that are no object", R"([{"name":"x:y:1","natives":"linux"}])", true},
      {"no libraries", "null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value record = Value::object();
    record["libraries"] = Value::parse(c.libraries);
    const auto judged = check_startable(record, "1.16.4");
    // Asserted, not expected: error() below may be read only when the result holds no value.
    ASSERT_EQ(judged.has_value(), c.startable);
    if (!c.startable) {
      EXPECT_EQ(judged.error().text(),
                "Deze launcher ondersteunt Minecraft 1.16.4 niet. Meld het bij de beheerders van "
                "de server.");
      EXPECT_EQ(judged.error().kind(), base::ErrorKind::other);
      EXPECT_EQ(judged.error().reason(), base::Reason::unsupported_version);
    }
  }
  // A record that is an array has no "libraries" to look up and passes as well.
  EXPECT_TRUE(check_startable(Value::parse("[]"), "x"));
}

}  // namespace
}  // namespace versions
