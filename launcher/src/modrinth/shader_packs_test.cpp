/*
 * Runs the shader search and the choosing of a pack against a fake mod site and a temporary game
 * folder, and checks the files left on disk as well as the answers. The first fixture ties folder,
 * site and context together; the second adds a pack "abc" that can be chosen without trouble, so
 * that each test spoils or changes only what it is about. Replies are set per path and query, so
 * the addresses below also hold the requests to their exact form. Within a test the steps build on
 * each other: a reply set later replaces the earlier one, and the files stay from step to step.
 */
#include "launcher/src/modrinth/shader_packs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/iris_properties.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using modrinth::test_support::FakeModSite;
using testkit::read_text;

namespace {

using gamedir::test_support::checked_game_dir;

// Decoded, the facets are [["project_type:shader"],["categories:iris"],["versions:1.21.1"]]. The
// version is the one test_context configures. Another order or encoding of the query would miss
// the reply set here.
const std::string kSearch =
    "/v2/search?query=sky+blue&facets=%5B%5B%22project_type%3Ashader%22%5D%2C%5B%22categories%"
    "3Airis%22%5D%2C%5B%22versions%3A1.21.1%22%5D%5D&limit=24&index=downloads";

// Members are built in the order they are declared. The context needs the site's address and the
// game path, and the path needs env, so context must stay last.
class ShaderPacks : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::test_support::test_context(site.api(), game);

  // Gives the page's JSON, or "error: " with the text, so that one string comparison covers
  // success and failure. The fixed words "sky blue" are the "sky+blue" in kSearch.
  std::string search() {
    auto got = modrinth::search_shader_packs(context, "sky blue");
    return got ? json::write(
                     json::encode(*got, json::list(json::record(modrinth::ShaderPackHit::table()))))
               : "error: " + got.error().text();
  }
};

}  // namespace

// The slug with its dash already in front is left alone. Another case of letters or another
// separator does not count as the prefix, so there the slug is added.
TEST_F(ShaderPacks, PackNames) {
  EXPECT_EQ(modrinth::shader_pack_name("abc", "abc-1.0.zip"), "abc-1.0.zip");
  EXPECT_EQ(modrinth::shader_pack_name("abc", "Abc-1.0.zip"), "abc-Abc-1.0.zip");
  EXPECT_EQ(modrinth::shader_pack_name("abc", "abc_1.0.zip"), "abc-abc_1.0.zip");
}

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
  // A folder counts as an installed pack just as a file does; this one makes P2 installed.
  fs::create_directories(game / "shaderpacks" / "xyz-folder");
  ASSERT_TRUE(base::write_file_atomic(game / "shaderpacks" / "abc-1.0.zip", "z"));
  // P1 shows as selected only with both this record and shaders on in Iris's file. The end of the
  // test takes away the second and leaves the first.
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), {.shader_pack = "P1"}));
  ASSERT_TRUE(modrinth::write_iris_properties(checked_game_dir(game), "abc-1.0.zip", true));

  // Written out in full, so the names and the order of the fields the page receives are held as
  // well.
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
  ASSERT_TRUE(modrinth::write_iris_properties(checked_game_dir(game), std::nullopt, false));
  EXPECT_EQ(search().find(R"("selected":true)"), std::string::npos);
}

// An object without hits and a bare array both mean nothing found, whatever total_hits says. Only
// a failed request is an error.
TEST_F(ShaderPacks, SearchRepliesWithoutHitsAndErrors) {
  site.json(kSearch, {{"total_hits", 3}});
  EXPECT_EQ(search(), "[]");
  site.json(kSearch, json::Value::array());
  EXPECT_EQ(search(), "[]");
  site.set(kSearch, {500, "{}", ""});
  EXPECT_EQ(search(), "error: Modrinth gaf 500 Internal Server Error");
}

namespace {

// Decoded: loaders ["iris"] and game_versions ["1.21.1"]. The request for any game version has the
// same path but no game_versions.
const std::string kIrisVersions =
    "/v2/project/abc/version?loaders=%5B%22iris%22%5D&game_versions=%5B%221.21.1%22%5D";

// Iris is not on at the start. A test either calls iris_on() or offers the mods that switching
// shaders on needs.
class SelectShaderPack : public ShaderPacks {
 protected:
  const std::string bytes = "pack bytes";
  // The site calls the file "pack-1.0.zip", which does not begin with the slug, so "abc-" goes in
  // front.
  const fs::path pack = game / "shaderpacks" / "abc-pack-1.0.zip";

  // The id differs from the slug, so a test can tell which of the two was recorded. The only
  // version is a beta, which must do when there is no release.
  SelectShaderPack() {
    site.json("/v2/project/abc", {{"id", "PACKID"}, {"slug", "abc"}});
    site.set("/files/pack.zip", {200, bytes, ""});
    versions(json::Value::array({{{"id", "beta"}, {"version_type", "beta"}, {"files", files()}}}));
  }
  // The caller gives the hashes, so a test can leave the digest out or state a wrong one; other
  // members are changed in the returned value.
  json::Value file(json::Value hashes) {
    return {{"url", site.base() + "/files/pack.zip"},
            {"filename", "pack-1.0.zip"},
            {"primary", true},
            {"hashes", std::move(hashes)}};
  }
  // The first file is not the primary one and has neither address nor digest, so code that took
  // the first file would fail to choose the pack.
  json::Value files() {
    // Upper-case hex matches the computed digest.
    std::string digest = crypto::sha512_hex(bytes);
    // The cast matters because std::toupper is undefined for negative values, which a plain char
    // can hold.
    for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return json::Value::array(
        {{{"filename", "other.zip"}, {"primary", false}}, file({{"sha512", digest}})});
  }
  void versions(json::Value list) { site.json(kIrisVersions, list); }
  base::Result<void> select(std::optional<std::string> id) {
    return modrinth::select_shader_pack(context, id);
  }
  // With Iris recorded as on, choosing skips its first step and needs no Iris mod on the site. The
  // save also leaves shader_pack and shader_file unset. A failed ASSERT here leaves only this
  // helper; the test itself runs on.
  void iris_on() {
    ASSERT_TRUE(extramods::save_extra_mods(
        checked_game_dir(game),
        {.mods = {{.project_id = "iris", .slug = "iris", .enabled = true}}}));
  }
  // Tells whether the pack was asked for since the site was made or last cleared, not whether it
  // arrived.
  bool downloaded() {
    auto seen = site.seen();
    return std::ranges::find(seen, "/files/pack.zip") != seen.end();
  }
};

}  // namespace

// Three steps in one folder: a first choice with Iris off, the same choice again, then clearing.
// Switching shaders on records two mods, so the site has to offer both Iris and Sodium.
TEST_F(SelectShaderPack, ChoosingSwitchesShadersOnDownloadsOnceAndClearingKeepsTheFile) {
  site.mod("iris", "Iris", "iris bytes");
  site.mod("sodium", "Sodium", "sodium bytes");

  ASSERT_TRUE(select("abc"));
  EXPECT_EQ(read_text(pack), bytes);
  auto extra_mods = extramods::load_extra_mods(checked_game_dir(game));
  ASSERT_EQ(extra_mods.mods.size(), 2u);
  EXPECT_EQ(extra_mods.shader_pack, "PACKID");  // the project's id, not what was asked
  EXPECT_EQ(extra_mods.shader_file, "abc-pack-1.0.zip");
  const fs::path iris = modrinth::iris_properties_path(checked_game_dir(game)).path();
  EXPECT_EQ(read_text(iris), "enableShaders=true\nshaderPack=abc-pack-1.0.zip\n");

  // Present with the right digest: not fetched again.
  site.clear_seen();
  ASSERT_TRUE(select("abc"));
  // Without the clear_seen above, the request of the first choice would still be counted here.
  EXPECT_FALSE(downloaded());

  ASSERT_TRUE(select(std::nullopt));
  extra_mods = extramods::load_extra_mods(checked_game_dir(game));
  EXPECT_EQ(extra_mods.shader_pack, std::nullopt);
  // The name outlives the choice, and by it the launcher later knows the file as one it may
  // replace.
  EXPECT_EQ(extra_mods.shader_file, "abc-pack-1.0.zip");
  EXPECT_EQ(read_text(iris), "enableShaders=false\nshaderPack=abc-pack-1.0.zip\n");
  EXPECT_TRUE(fs::exists(pack));
  // Shaders stay on in the extra-mods file: only Iris's file says off.
  EXPECT_TRUE(extramods::load_extra_mods(checked_game_dir(game)).mods[0].enabled);
}

// Another file under the pack's name may be the player's own: it is replaced
// only in a folder the launcher made, or when the launcher chose that pack
// before.
TEST_F(SelectShaderPack, AnotherFileUnderThePacksNameIsReplacedOnlyWhereTheLauncherPutIt) {
  // Three rounds: an unknown file is refused, the same file is replaced once shader_file names it,
  // and a damaged one is replaced because the folder is marked as made by the launcher.
  iris_on();
  testkit::write_text(pack, "the player's own");
  auto refused = select("abc");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "In de map shaderpacks staat al een ander bestand met de naam abc-pack-1.0.zip; dat "
            "vervangt de launcher niet. Verwijder of hernoem het en kies het shaderpack "
            "opnieuw.");
  EXPECT_EQ(refused.error().reason(), base::Reason::game_folder);
  EXPECT_EQ(read_text(pack), "the player's own");
  EXPECT_FALSE(downloaded());
  // A refused choice must not record the name, or a second try would take the player's file for
  // the launcher's own.
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).shader_file, std::nullopt);

  auto extra_mods = extramods::load_extra_mods(checked_game_dir(game));
  extra_mods.shader_file = "abc-pack-1.0.zip";
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), extra_mods));
  ASSERT_TRUE(select("abc"));
  EXPECT_EQ(read_text(pack), bytes);

  // Pointing shader_file elsewhere leaves the mark on the folder as the only ground for replacing.
  // The damaged bytes are needed too: with the right digest the question of whose file it is would
  // not come up.
  extra_mods.shader_file = "other.zip";
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), extra_mods));
  ASSERT_TRUE(base::write_file_atomic(pack, "damaged"));
  ASSERT_TRUE(gamedir::mark_made(checked_game_dir(game)));
  ASSERT_TRUE(select("abc"));
  EXPECT_EQ(read_text(pack), bytes);
}

// The pack with the right bytes behind a link (in place of shaderpacks, or at
// the pack's own name) is not taken for one that is there: a link in place
// of the folder is refused before anything is fetched, one at the name is
// another file under the pack's name. Nothing elsewhere changes.
TEST_F(SelectShaderPack, APackBehindALinkIsNotTakenNorWrittenThrough) {
  iris_on();
  const fs::path outside = env.root() / "outside";
  // These bytes have the right digest, so code that followed a link would find the pack present
  // and report success.
  testkit::write_text(outside / "abc-pack-1.0.zip", bytes);
  fs::create_directory_symlink(outside, game / "shaderpacks");
  auto refused = select("abc");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), base::not_a_folder_error(game / "shaderpacks"));
  EXPECT_FALSE(downloaded());
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).shader_file, std::nullopt);

  // Removes the link itself, not the folder behind it, so the pack outside is still there for the
  // second half.
  fs::remove(game / "shaderpacks");
  fs::create_directories(game / "shaderpacks");
  fs::create_symlink(outside / "abc-pack-1.0.zip", pack);
  refused = select("abc");
  ASSERT_FALSE(refused.has_value());
  // The link yields no digest, so the name check runs, finds an entry under the name and refuses
  // it.
  EXPECT_NE(refused.error().text().find("staat al een ander bestand"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(pack));
  EXPECT_EQ(read_text(outside / "abc-pack-1.0.zip"), bytes);
  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "abc-pack-1.0.zip");
}

// The list for the game version is empty, so the request without one decides. The alpha comes
// first and has files, the release has none: choosing by version type would end in "Versie zonder
// bestand".
TEST_F(SelectShaderPack, FallbackVersionOfAnyGameVersion) {
  iris_on();
  versions(json::Value::array());
  site.json("/v2/project/abc/version?loaders=%5B%22iris%22%5D",
            json::Value::array(
                {{{"version_type", "alpha"}, {"files", files()}}, {{"version_type", "release"}}}));
  ASSERT_TRUE(select("abc"));
  EXPECT_EQ(read_text(pack), bytes);
}

// A pack that comes in steadily at 32 KiB/s arrives although it takes four
// times one exchange's time limit (scaled down here): only a pace below the
// client's minimum ends it.
TEST_F(SelectShaderPack, ASteadySlowLineBringsThePack) {
  using namespace std::chrono_literals;
  // 64 KiB in pieces of 4 KiB makes 16 pieces; at one per 125 ms they take about 2 s, four times
  // the 500 ms limit below.
  const std::string steady(64 << 10, 'x');
  testkit::FakeHttpServer host;
  // The handler holds a reference to steady, which is declared before host and so outlives it.
  host.server().Get("/steady.zip", [&](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 125ms, steady.size(), 4 << 10);
  });
  host.start();
  auto options = modrinth::test_support::test_limits();
  options.timeout = 500ms;
  // Both minimum rates lie far below the 32768 bytes that arrive each second, so neither may end
  // the download.
  options.min_rate = {100, 1s};
  options.shared_rate = {1000, 1s};
  // Only the client for files is replaced; the lookups keep the context's own. Plain http to the
  // fake host works because it runs on this machine.
  context.download_client = *http::https_only_client(*http::Client::create(options));
  iris_on();
  json::Value pack_file = file({{"sha512", crypto::sha512_hex(steady)}});
  pack_file["url"] = host.base_url() + "/steady.zip";
  versions(json::Value::array({{{"files", json::Value::array({pack_file})}}}));
  auto selected = select("abc");
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(read_text(pack), steady);
}

// Each case breaks one thing in the version record. Iris is on beforehand, so no refused choice
// has a reason to change the extra-mods file, and its text must be the same at the end.
TEST_F(SelectShaderPack, Refusals) {
  iris_on();
  const std::string before = read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  struct Case {
    std::string what;
    json::Value version_list;  // null: no Iris version anywhere
    std::string error;
  };
  // This record and the three after it keep the right digest, so the refusal can come only from
  // the name or the address.
  json::Value no_name = file({{"sha512", crypto::sha512_hex(bytes)}});
  no_name.erase("filename");
  json::Value climbing = file({{"sha512", crypto::sha512_hex(bytes)}});
  // With the slug in front this becomes "abc-../pack.zip", which still holds a slash and so is not
  // one file name.
  climbing["filename"] = "../pack.zip";
  json::Value new_line = file({{"sha512", crypto::sha512_hex(bytes)}});
  // Written to iris.properties as it stands, this name would bring in a second line that sets
  // enableShaders.
  new_line["filename"] = "p.zip\nenableShaders=true";
  json::Value plain = file({{"sha512", crypto::sha512_hex(bytes)}});
  // Names under .invalid never resolve, so the https message expected below cannot stem from a
  // failed connection.
  plain["url"] = "http://shaders.example.invalid/pack.zip";
  const std::vector<Case> cases = {
      {"no version", nullptr, "Dit shaderpack heeft geen Iris-versie"},
      {"no files", json::Value::array({json::Value::object()}), "Versie zonder bestand"},
      {"empty files", json::Value::array({{{"files", json::Value::array()}}}),
       "Versie zonder bestand"},
      {"no file name", json::Value::array({{{"files", json::Value::array({no_name})}}}),
       "Geen bestandsnaam"},
      {"path", json::Value::array({{{"files", json::Value::array({climbing})}}}),
       "Ongeldige bestandsnaam"},
      {"line", json::Value::array({{{"files", json::Value::array({new_line})}}}),
       "Ongeldige bestandsnaam"},
      {"no digest",
       json::Value::array({{{"files", json::Value::array({file(json::Value::object())})}}}),
       "SHA-512 van het shaderpack klopt niet"},
      {"other digest",
       json::Value::array(
           {{{"files", json::Value::array({file({{"sha512", crypto::sha512_hex("x")}})})}}}),
       "SHA-512 van het shaderpack klopt niet"},
      {"plain http", json::Value::array({{{"files", json::Value::array({plain})}}}),
       "onbeveiligde verbinding met shaders.example.invalid geweigerd (alleen https)"},
  };
  for (const auto& c : cases) {
    versions(c.version_list.is_null() ? json::Value::array() : c.version_list);
    EXPECT_EQ(select("abc").error().text(), c.error) << c.what;
  }
  // Holds for the cases together, also for "other digest", where the bytes were fetched before
  // they were refused.
  EXPECT_FALSE(fs::exists(pack));
  EXPECT_FALSE(fs::exists(game / "shaderpacks" / "pack.zip"));

  // A pack already there does not make up for a missing digest.
  ASSERT_TRUE(base::write_file_atomic(pack, bytes));
  versions(json::Value::array({{{"files", json::Value::array({file(json::Value::object())})}}}));
  EXPECT_EQ(select("abc").error().text(), "SHA-512 van het shaderpack klopt niet");
  fs::remove(pack);

  // An error page instead of the pack is refused by its digest.
  versions(json::Value::array({{{"files", files()}}}));
  site.set("/files/pack.zip", {404, "not here", ""});
  EXPECT_EQ(select("abc").error().text(), "SHA-512 van het shaderpack klopt niet");
  EXPECT_FALSE(fs::exists(pack));

  // Comes last, because the project is asked for before its versions: from here on every choice of
  // "abc" fails at this request.
  site.set("/v2/project/abc", {500, "{}", ""});
  EXPECT_EQ(select("abc").error().text(), "Modrinth gaf 500 Internal Server Error");
  EXPECT_EQ(read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), before);
}
