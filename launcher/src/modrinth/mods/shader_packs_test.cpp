/*
 * Checks how shader packs are named and how search hits are merged with the game folder. The fake
 * site answers one fixed search target, while the registry, Iris's settings and the shaderpacks
 * entries are real files under a temporary folder. Results are compared as JSON text, so the order
 * of members counts too.
 */
#include "launcher/src/modrinth/mods/shader_packs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files/files.h"
#include "launcher/src/modrinth/mods/fake_mod_site.h"
#include "launcher/src/modrinth/mods/iris_properties.h"
#include "launcher/src/modrinth/mods/test_context.h"
#include "launcher/src/modrinth/registry/extra_mods.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using modrinth::fakes::FakeModSite;

namespace {

// The target that shader_search_query must produce for "sky blue" and game version 1.21.1.
// Decoded, the facets are [["project_type:shader"],["categories:iris"],["versions:1.21.1"]]. A
// change in the order of the pairs or in the encoding needs a change here.
const std::string kSearch =
    "/v2/search?query=sky+blue&facets=%5B%5B%22project_type%3Ashader%22%5D%2C%5B%22categories%"
    "3Airis%22%5D%2C%5B%22versions%3A1.21.1%22%5D%5D&limit=24&index=downloads";

// The context is built last, since it takes the site's address and the game folder, which itself
// comes from the environment.
class ShaderPacks : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::fakes::test_context(site.api(), game);

  // Puts success and failure into one string, so a test can compare either with a single
  // expectation.
  std::string search() {
    auto got = modrinth::search_shader_packs(context, "sky blue");
    return got ? json::write(*got) : "error: " + got.error();
  }
};

}  // namespace

// Only the exact prefix "abc-" is left alone. Another case or an underscore in place of the hyphen
// gets the prefix in front.
TEST_F(ShaderPacks, PackNames) {
  EXPECT_EQ(modrinth::shader_pack_name("abc", "abc-1.0.zip"), "abc-1.0.zip");
  EXPECT_EQ(modrinth::shader_pack_name("abc", "Abc-1.0.zip"), "abc-Abc-1.0.zip");
  EXPECT_EQ(modrinth::shader_pack_name("abc", "abc_1.0.zip"), "abc-abc_1.0.zip");
}

// P1 has an empty icon, which becomes null, and an empty featured_gallery, which is kept and hides
// the gallery list. P2 lacks title and author, which become "", and its count of -1 becomes 0. P3
// has 2.5 downloads, also 0, and its slug "ab" must not match the file "abc-1.0.zip".
TEST_F(ShaderPacks, SearchHitsInstalledAndSelected) {
  site.json(kSearch, {{"hits", json::Value::array({
                                   {{"project_id", "P1"},
                                    {"slug", "abc"},
                                    {"title", "Abc"},
                                    {"author", "ann"},
                                    {"downloads", 7},
                                    {"description", "d"},
                                    {"icon_url", ""},
                                    {"featured_gallery", ""},
                                    {"gallery", json::Value::array({"https://g/1"})}},
                                   {{"project_id", "P2"},
                                    {"slug", "xyz"},
                                    {"downloads", -1},
                                    {"icon_url", "https://i"},
                                    {"gallery", json::Value::array({"https://g/2"})}},
                                   {{"project_id", "P3"}, {"slug", "ab"}, {"downloads", 2.5}},
                               })}});
  // A folder counts as an installed pack just as a zip file does.
  fs::create_directories(game / "shaderpacks" / "xyz-folder");
  ASSERT_TRUE(base::write_file_atomic(game / "shaderpacks" / "abc-1.0.zip", "z"));
  // Selected needs both this registry entry and the enabled flag written on the next line.
  ASSERT_TRUE(modrinth::save_extra_mods(game, {.shaderPack = "P1"}));
  ASSERT_TRUE(modrinth::write_iris_properties(game, "abc-1.0.zip", true));

  const std::string want =
      R"([{"projectId":"P1","slug":"abc","title":"Abc","author":"ann","downloads":7,)"
      R"("description":"d","iconUrl":null,"galleryUrl":"","available":true,"installed":true,)"
      R"("selected":true},)"
      R"({"projectId":"P2","slug":"xyz","title":"","author":"","downloads":0,"description":"",)"
      R"("iconUrl":"https://i","galleryUrl":"https://g/2","available":true,"installed":true,)"
      R"("selected":false},)"
      R"({"projectId":"P3","slug":"ab","title":"","author":"","downloads":0,"description":"",)"
      R"("iconUrl":null,"galleryUrl":null,"available":true,"installed":false,"selected":false}])";
  EXPECT_EQ(search(), want);

  // Shaders off in Iris: the chosen pack is no longer shown as selected.
  ASSERT_TRUE(modrinth::write_iris_properties(game, std::nullopt, false));
  // The registry still names P1 at this point; only Iris's settings have changed.
  EXPECT_EQ(search().find(R"("selected":true)"), std::string::npos);
}

// An object without "hits" and a reply that is a list both give an empty result, while a bad
// status is passed on as an error.
TEST_F(ShaderPacks, SearchRepliesWithoutHitsAndErrors) {
  site.json(kSearch, {{"total_hits", 3}});
  EXPECT_EQ(search(), "[]");
  site.json(kSearch, json::Value::array());
  EXPECT_EQ(search(), "[]");
  site.set(kSearch, {500, "{}", ""});
  EXPECT_EQ(search(), "error: Modrinth gaf 500 Internal Server Error");
}
