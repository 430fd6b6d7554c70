#include "launcher/src/modrinth/mod_compat.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using extramods::InstalledMod;
using modrinth::ModCompat;
using modrinth::test_support::FakeModSite;
using testkit::read_text;

namespace {

using gamedir::test_support::checked_game_dir;

extramods::InstalledMod extra(std::string id, std::string slug, std::string title,
                              bool enabled = true) {
  extramods::InstalledMod m;
  m.project_id = std::move(id);
  m.slug = std::move(slug);
  m.title = std::move(title);
  m.version_id = "v-" + m.project_id;
  m.file_name = m.slug + ".jar";
  m.enabled = enabled;
  m.source = std::string(extramods::kSourceUser);
  return m;
}

class ModCompatTest : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::test_support::test_context(site.api(), game);

  void save(std::vector<extramods::InstalledMod> mods) {
    ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game),
                                           extramods::ExtraMods{.mods = std::move(mods)}));
  }
  void declare(const std::string& id, json::Value deps) {
    site.json("/v2/version/v-" + id, {{"id", "v-" + id}, {"dependencies", std::move(deps)}});
  }
  std::vector<ModCompat> check(const std::vector<std::string>& managed = {}) {
    return modrinth::check_mod_compat(context, managed);
  }
};

}  // namespace

TEST(ModNames, MatchingSortingAndJoining) {
  EXPECT_TRUE(modrinth::matches_mod_name("Sodium", "sodium"));
  EXPECT_TRUE(modrinth::matches_mod_name("sodium-extra", "sodium"));
  EXPECT_TRUE(modrinth::matches_mod_name("IRIS-shaders", "iris"));
  EXPECT_FALSE(modrinth::matches_mod_name("sodiumextra", "sodium"));
  EXPECT_FALSE(modrinth::matches_mod_name("sodium_x", "sodium"));
  EXPECT_FALSE(modrinth::matches_mod_name("sod", "sodium"));
  std::vector<std::string> texts{"b", "a", "ab", "b", "B"};
  modrinth::sort_texts(texts);
  modrinth::dedup_texts(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "ab", "b"}));
  EXPECT_EQ(modrinth::join_texts(texts), "B, a, ab, b");
}

TEST_F(ModCompatTest, DeclaredDependenciesAndTables) {
  save({extra("SOD", "sodium", "Sodium"), extra("OFB", "optifabric", "OptiFabric"),
        extra("IRS", "iris-shaders", "Iris"), extra("OFF", "off-mod", "Off", false),
        extra("NEED", "needy", "Needy"), extra("MC", "moreculling", "More Culling")});
  // Needy declares OptiFabric incompatible (bare label), a disabled extra
  // incompatible (not present: no conflict), a required mod only the server
  // ships (listed by id), a required installed-but-disabled one (satisfied)
  // and entries without a usable project id.
  declare("NEED",
          json::Value::array({FakeModSite::dep("OFB", "incompatible"),
                              FakeModSite::dep("OFF", "incompatible"),
                              FakeModSite::dep("SERVERONLY"), FakeModSite::dep("OFF"),
                              FakeModSite::dep("SOD", "optional"), FakeModSite::dep("", "required"),
                              json::Value{{"dependency_type", "required"}}, 7}));
  // Sodium declares OptiFabric incompatible too: the bare label and the
  // table's text are two different texts.
  declare("SOD", json::Value::array({FakeModSite::dep("OFB", "incompatible")}));
  site.set("/v2/version/v-OFB", {500, "{}", ""});
  const auto got = check({"sodium-fabric-0.5.jar", "OptiFine_HD.jar", "cloth-config-1.jar"});
  const std::vector<ModCompat> want{
      {"SOD",
       {"OptiFabric", "OptiFabric (OptiFabric werkt niet samen met Sodium)",
        "optifine (ZELK) (OptiFine werkt niet samen met Sodium)"},
       {},
       false},
      {"OFB", {"Sodium (OptiFabric werkt niet samen met Sodium)"}, {}, false},
      // Iris by its slug prefix; Sodium is there, so no need.
      {"IRS", {"optifine (ZELK) (Iris en OptiFine doen allebei shaders)"}, {}, false},
      {"OFF", {}, {}, true},
      {"NEED", {"OptiFabric"}, {"SERVERONLY"}, false},
      // A server jar's key is cut at its first "-": "cloth" is not cloth-config.
      {"MC", {}, {"Cloth Config"}, false},
  };
  EXPECT_EQ(json::write(modrinth::mod_compat_json(got)),
            json::write(modrinth::mod_compat_json(want)));
  EXPECT_EQ(
      json::write(modrinth::mod_compat_json({got[3], got[4]})),
      R"([{"projectId":"OFF","conflicts":[],"requires":[],"ok":true},)"
      R"({"projectId":"NEED","conflicts":["OptiFabric"],"requires":["SERVERONLY"],"ok":false}])");
}

TEST_F(ModCompatTest, RequiresTableAndOffline) {
  save({extra("IRS", "iris", "Iris"), extra("MC", "moreculling", "More Culling"),
        extra("SOD", "sodium", "Sodium", false)});
  declare("IRS", json::Value::array({FakeModSite::dep("GONE")}));
  // The disabled Sodium neither satisfies Iris's need nor the server's
  // missing cloth-config; with the site down only the tables judge.
  context.api_base = "http://127.0.0.1:1/v2";
  EXPECT_EQ(check(), (std::vector<ModCompat>{{"IRS", {}, {"Sodium"}, false},
                                             {"MC", {}, {"Cloth Config"}, false},
                                             {"SOD", {}, {}, true}}));
  context.api_base = site.api();
  EXPECT_EQ(check({"sodium-fabric-1.jar"})[0], (ModCompat{"IRS", {}, {"GONE"}, false}));
  // An empty extra-mods file: an empty list.
  save({});
  EXPECT_EQ(check(), std::vector<ModCompat>{});
}

TEST_F(ModCompatTest, ToggleChangesOnlyTheExtraModsFile) {
  auto dependency = extra("DEP", "lib", "Lib");
  dependency.required_by = {"Sodium"};
  save({extra("SOD", "sodium", "Sodium", false), extra("OFB", "optifabric", "OptiFabric"),
        dependency});
  const std::string before = read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  // Switching on meets the conflict; nothing is written.
  EXPECT_EQ(modrinth::toggle_mod(context, {}, "SOD", true).error().text(),
            "Kan niet aan: conflict met OptiFabric (OptiFabric werkt niet samen met Sodium)");
  EXPECT_EQ(read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), before);
  // Unknown ids, on or off.
  for (bool on : {true, false}) {
    EXPECT_EQ(modrinth::toggle_mod(context, {}, "nope", on).error().text(),
              "Deze mod is niet geïnstalleerd");
  }
  // A needed mod can be switched off; OptiFabric off lets Sodium on.
  ASSERT_TRUE(modrinth::toggle_mod(context, {}, "DEP", false));
  ASSERT_TRUE(modrinth::toggle_mod(context, {}, "OFB", false));
  auto on = modrinth::toggle_mod(context, {}, "SOD", true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(on->at(0).enabled, true);
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).mods, *on);
  EXPECT_FALSE(fs::exists(game / "mods"));  // jars move at the next extras sync
  // By slug: an unknown slug is success and changes nothing.
  ASSERT_TRUE(modrinth::set_extra_enabled_by_slug(checked_game_dir(game), "optifabric", true));
  EXPECT_TRUE(extramods::load_extra_mods(checked_game_dir(game)).mods[1].enabled);
  const std::string now = read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  ASSERT_TRUE(modrinth::set_extra_enabled_by_slug(checked_game_dir(game), "missing", true));
  EXPECT_EQ(read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), now);
}
