/*
 * Runs search_mods against a fake mod site and checks the page it answers. The fixture points a
 * context at the fake site and at a game folder under a temporary root. Each test registers a
 * reply under the full request target, which also fixes the order and encoding of the query pairs,
 * and most then compare the text that search gives back.
 */
#include "launcher/src/modrinth/mod_search.h"

#include <gtest/gtest.h>

#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using modrinth::test_support::FakeModSite;

namespace {

using gamedir::test_support::checked_game_dir;

// The three fixed facet groups, form-encoded.
const std::string kFacets =
    "%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%2C%5B%22client_side%"
    "3Arequired%22%2C%22client_side%3Aoptional%22%5D";

// The order of the members matters: game is built from env, and context from both site and game.
class ModSearch : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::test_support::test_context(site.api(), game);

  // Gives the page as JSON text, or the error's text behind "error: ", so one string compare
  // covers field names, their order, nulls and values.
  std::string search(const std::string& query, const std::string& category, std::uint32_t offset) {
    auto got = modrinth::search_mods(context, query, category, offset);
    if (!got) return "error: " + got.error().text();
    return json::write(json::encode(*got, modrinth::ModSearchPage::table()));
  }
};

}  // namespace

TEST_F(ModSearch, QueryPairsFacetsAndOffset) {
  // kFacets leaves the outer array open: a test closes it with %5D, or first adds %2C and a
  // category group.
  const std::string empty_query =
      "/v2/search?query=&facets=" + kFacets + "%5D&limit=30&offset=0&index=downloads";
  // The one space is encoded as a plus sign, and as the query is not empty the index becomes
  // relevance.
  const std::string narrowed = "/v2/search?query=+&facets=" + kFacets +
                               "%2C%5B%22categories%3Autility%22%5D%5D&limit=30&offset=60"
                               "&index=relevance";
  site.json(empty_query, {{"hits", json::Value::array()}, {"total_hits", 12}});
  site.json(narrowed, {{"total_hits", 7}});

  EXPECT_EQ(search("", "", 0), R"({"hits":[],"total":12})");
  // A query of one space is sent as it is; a reply without hits is no error.
  EXPECT_EQ(search(" ", "utility", 60), R"({"hits":[],"total":7})");
  EXPECT_EQ(site.seen(), (std::vector<std::string>{empty_query, narrowed}));

  EXPECT_EQ(modrinth::search_facets_json({{"a"}, {"b", "c"}}), R"([["a"],["b","c"]])");
}

TEST_F(ModSearch, HitMapping) {
  // A disabled mod saved on disk must still show as installed, because search_mods loads the file
  // itself.
  extramods::InstalledMod off;
  off.project_id = "OFF";
  off.enabled = false;
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), {.mods = {off}}));
  // This id is known to the context only, so it tests the other way a hit can count as installed.
  context.managed_ids = {"SERVER"};

  // The first hit is complete. The second has a negative count, an empty icon and versions that
  // only resemble the wanted one, the third a fractional count and no slug, and the last is no
  // object at all.
  json::Value hits = json::Value::array({
      {{"project_id", "P1"},
       {"slug", "fine"},
       {"title", "Fine"},
       {"author", "ann"},
       {"description", "<b>d</b>"},
       {"downloads", 42},
       {"icon_url", "https://cdn/i.png"},
       {"display_categories", {"fabric", "utility", "Fabric", 3, "quilt"}},
       {"categories", json::Value::array({"ignored"})},
       {"versions", {"1.20", "1.21.1"}},
       {"latest_version", ""}},
      {{"project_id", "OFF"},
       {"slug", "freecam"},
       {"downloads", -5},
       {"icon_url", ""},
       {"categories", {"forge", "decoration", "neoforge"}},
       {"versions", json::Value::array({"1.21.1 ", " 1.21.1", "1.21"})}},
      {{"project_id", "SERVER"}, {"downloads", 1.5}, {"latest_version", "2.0"}},
      "not an object",
  });
  // The negative total_hits must read as 0.
  site.json("/v2/search?query=q&facets=" + kFacets + "%5D&limit=30&offset=0&index=relevance",
            {{"hits", hits}, {"total_hits", -1}});

  const std::string got = search("q", "", 0);
  // An empty latest_version stays an empty text, while an empty icon_url turns into null. The
  // markup in the description passes through unchanged.
  const std::string want =
      R"({"hits":[)"
      R"({"projectId":"P1","slug":"fine","title":"Fine","author":"ann","description":"<b>d</b>",)"
      R"("downloads":42,"iconUrl":"https://cdn/i.png","categories":["utility","Fabric"],)"
      R"("available":true,"latestVersion":"","blocked":null,"installed":false},)"
      R"({"projectId":"OFF","slug":"freecam","title":"","author":"","description":"",)"
      R"("downloads":0,"iconUrl":null,"categories":["decoration"],"available":false,)"
      R"("latestVersion":null,"blocked":"Niet toegestaan op ZELK: door muren kijken",)"
      R"("installed":true},)"
      R"({"projectId":"SERVER","slug":"","title":"","author":"","description":"",)"
      R"("downloads":0,"iconUrl":null,"categories":[],"available":false,)"
      R"("latestVersion":"2.0","blocked":null,"installed":true},)"
      R"({"projectId":"","slug":"","title":"","author":"","description":"",)"
      R"("downloads":0,"iconUrl":null,"categories":[],"available":false,)"
      R"("latestVersion":null,"blocked":null,"installed":false}],"total":0})";
  EXPECT_EQ(got, want);

  // Under an allowlist every hit not on the list is refused.
  context.config.mod_policy = {.mode = "allowlist", .allowed = {"FINE"}};
  // The list says FINE and the slug is fine, so the allowlist must match without regard to case.
  const std::string allow = search("q", "", 0);
  EXPECT_NE(allow.find(R"("slug":"fine",)"), std::string::npos);
  auto reply = json::parse(allow);
  ASSERT_TRUE(reply) << allow;
  std::vector<json::Value> blocked;
  // Collects the refusals in page order, with JSON null for a hit that is allowed.
  for (const auto& h : (*reply)["hits"]) blocked.push_back(h["blocked"]);
  const json::Value refused = "Staat niet op de lijst van toegestane mods";
  // The hits without slug or title are refused as well: under an allowlist, having nothing to
  // match is no way in.
  EXPECT_EQ(blocked, (std::vector<json::Value>{nullptr, refused, refused, refused}));
}

// A project the site lists twice shows once (keyed by its id, or its slug
// without one), and the total no longer counts the repeats of this page.
TEST_F(ModSearch, RepeatedProjectsLeaveThePageAndTheTotal) {
  const std::string target =
      "/v2/search?query=r&facets=" + kFacets + "%5D&limit=30&offset=0&index=relevance";
  // Five entries, three projects: the second A goes by its id although its slug differs, and the
  // second s goes by its slug. The first of each pair stays.
  const json::Value hits = json::Value::array({
      {{"project_id", "A"}, {"slug", "a"}},
      {{"project_id", "B"}, {"slug", "b"}},
      {{"project_id", "A"}, {"slug", "a-again"}},
      {{"slug", "s"}},
      {{"slug", "s"}},
  });
  // The total is a JSON value so that a case can also hold a text.
  struct Case {
    json::Value total_hits;
    std::uint64_t want;
  };
  // Two repeats are dropped each time: 40 gives 38 and 5 gives 3, while 1 stops at 0. A total that
  // is a text counts as 0.
  for (const auto& c : std::vector<Case>{{40, 38}, {5, 3}, {1, 0}, {"veel", 0}}) {
    site.json(target, {{"hits", hits}, {"total_hits", c.total_hits}});
    auto page = modrinth::search_mods(context, "r", "", 0);
    ASSERT_TRUE(page) << page.error();
    std::vector<std::string> keys;
    // The slash keeps a missing id visible, as in "/s".
    for (const auto& h : page->hits) keys.push_back(h.project_id + "/" + h.slug);
    EXPECT_EQ(keys, (std::vector<std::string>{"A/a", "B/b", "/s"}));
    EXPECT_EQ(page->total, c.want) << json::write(c.total_hits);
  }
}

TEST_F(ModSearch, SiteErrorsAndNotFound) {
  const std::string target =
      "/v2/search?query=x&facets=" + kFacets + "%5D&limit=30&offset=0&index=relevance";
  // A status that is neither success nor 404 must reach the caller as an error.
  site.set(target, {503, "{}", ""});
  EXPECT_EQ(search("x", "", 0), "error: Modrinth gaf 503 Service Unavailable");
  // A 404 gives a null reply, in which neither hits nor a total is found, so the page is empty and
  // not an error.
  site.set(target, {404, "{}", ""});
  EXPECT_EQ(search("x", "", 0), R"({"hits":[],"total":0})");
}
