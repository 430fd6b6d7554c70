/*
 * Checks which texts migrate_config_text rewrites. Only a non-negative integer of 2 or more counts
 * as migrated; 2.0, 2e0 and "2" do not.
 */
#include "launcher/src/config/migration.h"

#include <gtest/gtest.h>

TEST(ConfigMigration, WhichConfigVersionsMigrate) {
  struct Case {
    const char* text;
    bool migrates;
  };
  const Case cases[] = {
      {"{\"configVersion\": 2}", false},
      {"{\"configVersion\": 3}", false},
      {"{\"configVersion\": 2.0}", true},
      {"{\"configVersion\": \"2\"}", true},
      {"{\"configVersion\": 1}", true},
      {"{\"configVersion\": -2}", true},
      {"{\"configVersion\": 2e0}", true},
      {"{\"configVersion\": null}", true},
      {"[1, 2]", false},
      {"\"tekst\"", false},
      {"{\"a\": 1} x", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"a\": 1, \"a\": 2}", false},
  };
  int fix_ups = 0;
  for (const auto& c : cases) {
    auto out = config::migrate_config_text(
        c.text, [&](nlohmann::ordered_json& o) { ++fix_ups, o["fixed"] = true; });
    EXPECT_EQ(out.has_value(), c.migrates) << c.text;
    if (out) {
      EXPECT_NE(out->find("\"configVersion\": 2,\n  \"fixed\": true\n}"), std::string::npos)
          << *out;
    }
  }
  // Six of the thirteen cases migrate, so the callback ran once for each and never for a text that
  // was turned down.
  EXPECT_EQ(fix_ups, 6);
}
