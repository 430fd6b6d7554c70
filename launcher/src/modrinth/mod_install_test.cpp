/*
 * Runs whole installs against a fake mod site and judges them by the returned mods list or error
 * text, the files left in mods-extra and the requests the site saw. The tests publish projects,
 * versions and file bodies first, then install through the fixture, which calls
 * install_into_extras, so the extra-mods file is loaded and saved along the way. Later installs in
 * a test therefore build on what earlier ones saved. The last two tests swap the download client
 * for one with tighter limits, to provoke a time-out and slow transfers.
 */
#include "launcher/src/modrinth/mod_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "base/result/result.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using extramods::InstalledMod;
using modrinth::test_support::FakeModSite;
using testkit::read_text;

namespace {

using gamedir::test_support::checked_game_dir;

// The members are built in the order they stand: `game` needs `env`, and `context` needs `site`
// and `game`, so moving `context` up would use them before they exist. Each test gets a fixture of
// its own, so published mods do not carry over.
class ModInstall : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::test_support::test_context(site.api(), game);

  base::Result<std::vector<extramods::InstalledMod>> install(const std::string& id) {
    return modrinth::install_into_extras(context, id, extramods::kSourceUser);
  }
  // Sorted, because a directory iterator promises no order. A missing folder gives an empty list,
  // so "nothing left behind" holds whether or not the folder was made.
  std::vector<std::string> extras_files() {
    std::vector<std::string> out;
    if (!fs::exists(game / "mods-extra")) return out;
    for (const auto& e : fs::directory_iterator(game / "mods-extra")) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool requested(const std::string& target) {
    auto seen = site.seen();
    return std::find(seen.begin(), seen.end(), target) != seen.end();
  }
};

// Keeps the list's order, which is the order in which the records were appended, so tests can
// check the walk's order too.
std::vector<std::string> ids(const std::vector<extramods::InstalledMod>& mods) {
  std::vector<std::string> out;
  for (const auto& m : mods) out.push_back(m.project_id);
  return out;
}

}  // namespace

// Of Alpha's seven dependency entries two lead to a new mod: b by its project id and e through a
// version. The others are optional, incompatible, empty, unknown to the site or a repeat.
TEST_F(ModInstall, InstallsRequiredDependenciesOnly) {
  // The null project_id makes the lookup go on to version_id; ver-e is published below as
  // belonging to project e.
  json::Value by_version = {
      {"project_id", nullptr}, {"version_id", "ver-e"}, {"dependency_type", "required"}};
  // A version the site does not have: it is asked for, names no project and is skipped without
  // failing the install.
  json::Value dead_version = {{"version_id", "ver-none"}, {"dependency_type", "required"}};
  site.mod(
      "a", "Alpha", "alpha bytes",
      json::Value::array({FakeModSite::dep("b"), FakeModSite::dep("c", "optional"),
                          FakeModSite::dep("d", "incompatible"), FakeModSite::dep("", "required"),
                          by_version, dead_version, FakeModSite::dep("b")}));
  // b and a require each other: the walk stops at the visited id.
  site.mod("b", "Beta", "beta bytes", json::Value::array({FakeModSite::dep("a")}));
  site.mod("c", "Gamma", "c");
  site.mod("d", "Delta", "d");
  site.mod("e", "Epsilon", "e bytes");
  site.json("/v2/version/ver-e", {{"project_id", "e"}});

  auto mods = install("a");
  ASSERT_TRUE(mods) << mods.error();
  // A mod's record comes before those of its dependencies, and these follow in the order the
  // version lists them.
  EXPECT_EQ(ids(*mods), (std::vector<std::string>{"a", "b", "e"}));
  const extramods::InstalledMod& a = (*mods)[0];
  EXPECT_EQ(a.source, "gebruiker");
  // Empty although b requires a: that step returns at the visited id, before it would reach a's
  // record.
  EXPECT_TRUE(a.required_by.empty());
  EXPECT_EQ(a.title, "Alpha");
  EXPECT_EQ(a.version_id, "v-a");
  EXPECT_EQ(a.version_number, "1.0");
  EXPECT_EQ(a.file_name, "a.jar");
  EXPECT_EQ(a.sha512, crypto::sha512_hex("alpha bytes"));
  EXPECT_EQ(a.sha1, crypto::sha1_hex("alpha bytes"));
  EXPECT_EQ(a.icon_url, "https://cdn/icon/a");
  EXPECT_TRUE(a.enabled);
  // requiredBy holds the requirer's title, not its id "a", also for e, which was found through its
  // version.
  for (const auto* dep : {&(*mods)[1], &(*mods)[2]}) {
    EXPECT_EQ(dep->source, "afhankelijkheid");
    EXPECT_EQ(dep->required_by, std::vector<std::string>{"Alpha"});
  }
  EXPECT_EQ(read_text(game / "mods-extra" / "a.jar"), "alpha bytes");
  EXPECT_EQ(read_text(game / "mods-extra" / "e.jar"), "e bytes");
  EXPECT_EQ(extras_files(),
            (std::vector<std::string>{"a.jar", "b.jar", "e.jar", "extra-mods.json"}));
  // The saved file has to read back as the very list the install returned.
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).mods, *mods);
  // Entries that are not required are dropped before any lookup, so the site never hears of c or
  // d.
  EXPECT_FALSE(requested("/v2/project/c"));
  EXPECT_FALSE(requested("/v2/project/d"));
  EXPECT_TRUE(requested("/v2/version/ver-none"));
}

TEST_F(ModInstall, DependencyDepthIsLimited) {
  // l0 requires l1 ... requires l9: levels 0 to 8 are installed.
  for (int i = 0; i <= 9; ++i) {
    json::Value deps = json::Value::array();
    // l9 is the end of the chain and requires nothing.
    if (i < 9) deps.push_back(FakeModSite::dep("l" + std::to_string(i + 1)));
    site.mod("l" + std::to_string(i), "Level " + std::to_string(i), "bytes", deps);
  }
  auto mods = install("l0");
  ASSERT_TRUE(mods) << mods.error();
  // l0 is at depth 0 and l8 at depth 8, which makes nine. l9 would be at depth 9, where the walk
  // returns before it asks the site.
  EXPECT_EQ(mods->size(), 9u);
  EXPECT_EQ(mods->back().project_id, "l8");
  EXPECT_FALSE(requested("/v2/project/l9"));
}

TEST_F(ModInstall, RefusedDownloadsLeaveNothingBehind) {
  site.mod("bad", "Bad", "real bytes");
  // Replaces the body but not the digests already published for "real bytes", so the two no longer
  // agree.
  site.set("/files/bad.jar", {200, "tampered bytes", ""});
  auto mods = install("bad");
  ASSERT_FALSE(mods);
  EXPECT_EQ(mods.error().text(), "SHA-512 van bad.jar klopt niet; download geweigerd");

  // An error page is judged by its digest too.
  site.mod("gone", "Gone", "real bytes");
  // The transfer does not insist on a success status, so the 404 shows up as a digest refusal and
  // not as a server error.
  site.set("/files/gone.jar", {404, "not here", ""});
  EXPECT_EQ(install("gone").error().text(), "SHA-512 van gone.jar klopt niet; download geweigerd");

  // A right SHA-512 with a wrong SHA-1.
  site.mod("sha1", "Sha One", "content");
  // Replaces the version list that site.mod published. The SHA-512 fits the body, so the refusal
  // can come from the SHA-1 alone.
  auto versions =
      json::parse(R"([{"id": "v", "files": [{"url": ")" + site.base() +
                  R"(/files/sha1.jar", "filename": "sha1.jar", "hashes": {"sha512": ")" +
                  crypto::sha512_hex("content") + R"(", "sha1": "00"}}]}])");
  site.json(FakeModSite::versions_target("sha1"), *versions);
  EXPECT_EQ(install("sha1").error().text(), "SHA-1 van sha1.jar klopt niet");

  // No SHA-512 at all.
  site.mod("nohash", "No Hash", "content");
  // No hashes at all: the SHA-512 then reads as empty, which never matches, so the file is refused
  // and not accepted unchecked.
  versions = json::parse(R"([{"files": [{"url": ")" + site.base() +
                         R"(/files/nohash.jar", "filename": "nohash.jar"}]}])");
  site.json(FakeModSite::versions_target("nohash"), *versions);
  EXPECT_EQ(install("nohash").error().text(),
            "SHA-512 van nohash.jar klopt niet; download geweigerd");

  EXPECT_EQ(extras_files(), std::vector<std::string>{});  // no jar, no .part, no extra-mods file
}

TEST_F(ModInstall, PolicyRefusesADependency) {
  site.mod("a", "Alpha", "alpha", json::Value::array({FakeModSite::dep("wurst")}));
  // No version is published for it: the policy has to refuse before a version is looked up. The id
  // W1 also differs from the name the dependency gives.
  site.json("/v2/project/wurst", {{"id", "W1"}, {"slug", "wurst"}, {"title", "Wurst"}});
  auto mods = install("a");
  ASSERT_FALSE(mods);
  // The parent's title and the refused mod's title go in front of the policy's own text, so a
  // player sees why a mod they did not choose came up.
  EXPECT_EQ(mods.error().text(), "Alpha heeft Wurst nodig. Niet toegestaan op ZELK: cheat-client");
  // The chosen mod's jar stays, unrecorded.
  EXPECT_EQ(extras_files(), std::vector<std::string>{"a.jar"});

  // Without a parent the policy's own text.
  EXPECT_EQ(install("wurst").error().text(), "Niet toegestaan op ZELK: cheat-client");
}

TEST_F(ModInstall, InstalledAndManagedProjects) {
  site.mod("a", "Alpha", "alpha", json::Value::array({FakeModSite::dep("b")}));
  site.mod("b", "Beta", "beta");
  site.mod("c", "Gamma", "gamma", json::Value::array({FakeModSite::dep("b")}));
  ASSERT_TRUE(install("b"));
  auto extra_mods = extramods::load_extra_mods(checked_game_dir(game));
  // Switched off through the file, because the next install loads its records from there.
  extra_mods.mods[0].enabled = false;
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), extra_mods));

  // Requiring an installed, switched-off mod switches it on and adds the
  // requirer; nothing is downloaded again.
  site.clear_seen();
  auto mods = install("a");
  ASSERT_TRUE(mods) << mods.error();
  EXPECT_FALSE(requested("/files/b.jar"));
  // b keeps its earlier place; a is appended after it, although a was the one asked for.
  ASSERT_EQ(ids(*mods), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE((*mods)[0].enabled);
  // Being required later does not turn a mod the user chose into a dependency.
  EXPECT_EQ((*mods)[0].source, "gebruiker");
  EXPECT_EQ((*mods)[0].required_by, std::vector<std::string>{"Alpha"});
  mods = install("c");
  ASSERT_TRUE(mods) << mods.error();
  // A second requirer is added behind the first and replaces nothing.
  EXPECT_EQ((*mods)[0].required_by, (std::vector<std::string>{"Alpha", "Gamma"}));

  // A project the server delivers itself changes nothing.
  const std::string before = read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  site.mod("srv", "Server Mod", "s");
  context.managed_ids = {"srv"};
  mods = install("srv");
  ASSERT_TRUE(mods) << mods.error();
  // Still b, a and c: the managed project gets no record. The install succeeds and saves all the
  // same, so the check below compares the file's text.
  EXPECT_EQ(mods->size(), 3u);
  EXPECT_FALSE(requested("/files/srv.jar"));
  EXPECT_EQ(read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), before);
}

TEST_F(ModInstall, RefusedProjectsAndFiles) {
  // Publishes a project whose one version holds just this file, given as raw JSON so that members
  // can be left out.
  auto with_file = [&](const std::string& id, json::Value file) {
    site.json("/v2/project/" + id, {{"id", id}, {"title", "T " + id}});
    site.json(FakeModSite::versions_target(id),
              json::Value::array({{{"files", json::Value::array({std::move(file)})}}}));
  };
  // The url and digest are good and the body is served below, so the name is all that can get such
  // a file refused.
  auto file = [&](std::string name) {
    return json::Value{{"url", site.base() + "/files/x.jar"},
                       {"filename", std::move(name)},
                       {"hashes", {{"sha512", crypto::sha512_hex("x")}}}};
  };
  site.set("/files/x.jar", {200, "x", ""});
  // An upper-case extension, a step out of the folder, a backslash and a control character: each
  // has to be refused before the name becomes a path.
  with_file("upper", file("mod.JAR"));
  with_file("slash", file("../mod.jar"));
  with_file("back", file("sub\\mod.jar"));
  with_file("ctrl", file("mod\n.jar"));
  with_file("nourl", {{"filename", "a.jar"}});
  with_file("noname", {{"url", "https://x/a.jar"}});
  site.json("/v2/project/nofiles", {{"id", "nofiles"}});
  site.json(FakeModSite::versions_target("nofiles"),
            json::Value::array({{{"files", json::Value::array()}}}));
  site.json("/v2/project/nofabric", {{"id", "nofabric"}, {"title", "Old Mod"}});
  site.json(FakeModSite::versions_target("nofabric"), json::Value::array());
  // Plain http to another host is refused before any connection.
  with_file("plain", {{"url", "http://mods.example.invalid/x.jar"},
                      {"filename", "x.jar"},
                      {"hashes", {{"sha512", crypto::sha512_hex("x")}}}});
  // ... also when a loopback address redirects there.
  site.set("/files/redirect.jar", {302, "", "http://mods.example.invalid/x.jar"});
  // The first address is the fake site's own, which is allowed, so the refusal has to come from
  // the redirect's target.
  with_file("redirected", {{"url", site.base() + "/files/redirect.jar"},
                           {"filename", "x.jar"},
                           {"hashes", {{"sha512", crypto::sha512_hex("x")}}}});

  const std::pair<std::string, std::string> cases[] = {
      {"upper", "Ongeldige bestandsnaam"},
      {"slash", "Ongeldige bestandsnaam"},
      {"back", "Ongeldige bestandsnaam"},
      {"ctrl", "Ongeldige bestandsnaam"},
      {"nourl", "Geen download-url"},
      {"noname", "Geen bestandsnaam"},
      {"nofiles", "Versie zonder bestand"},
      {"nofabric", "Old Mod heeft (nog) geen Fabric-versie voor Minecraft 1.21.1"},
      {"does-not-exist", "Project does-not-exist bestaat niet op Modrinth"},
      // A plain-http file is refused in players' words, also after a redirect.
      {"plain", "onbeveiligde verbinding met mods.example.invalid geweigerd (alleen https)"},
      {"redirected", "onbeveiligde verbinding met mods.example.invalid geweigerd (alleen https)"},
  };
  // "does-not-exist" was never published, which makes its project lookup come back null. The id is
  // printed on a mismatch to tell the cases apart.
  for (const auto& [id, text] : cases) EXPECT_EQ(install(id).error().text(), text) << id;
  // No case got as far as a jar, and a failed install does not save the extra-mods file either.
  EXPECT_EQ(extras_files(), std::vector<std::string>{});

  // A name that is ".jar" alone is a valid name.
  with_file("dotjar", file(".jar"));
  // Also shows that the helpers' url, body and digest do install, so the name cases above failed
  // on their names.
  EXPECT_TRUE(install("dotjar"));
}

TEST_F(ModInstall, SilentFileHostTimesOut) {
  modrinth::test_support::SilentSocket silent;
  // Only the file host is silent: the mod site answers, however slowly a busy
  // machine lets it, so only the downloads get the short read time-out.
  context.download_client =
      *http::https_only_client(*http::Client::create(modrinth::test_support::silent_host_limits()));
  site.mod_with_file_at("slow", silent.base() + "/slow.jar");
  EXPECT_EQ(install("slow").error().text(), "127.0.0.1 antwoordde niet op tijd");
  EXPECT_EQ(extras_files(), std::vector<std::string>{});
}

// The file host is held to the size the site states and to a pace that can
// finish, not to one exchange's time limit (limits scaled down here): a file
// that comes in steadily at 32 KiB/s arrives although it takes four times
// that limit; a file stating 1,000 bytes that goes on and on is cut off at
// once, one that keeps just above the minimum rate ends as too slow. Neither
// of those leaves a byte in the game folder.
TEST_F(ModInstall, FileHostHeldToItsSizeAndPace) {
  using namespace std::chrono_literals;
  // Atomic because the server's handler counts in it while the test reads it. Declared before
  // `host`, so it outlives the server that refers to it.
  std::atomic<std::uint64_t> served{0};
  testkit::FakeHttpServer host;
  // 4 KiB every 125 ms is 32 KiB/s, so the 64 KiB take about 2 s against the 500 ms limit set
  // below.
  host.server().Get("/steady.jar", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 125ms, 64 << 10, 4 << 10);
  });
  host.server().Get("/endless.jar", [&](const httplib::Request&, httplib::Response& res) {
    testkit::set_endless_content(res, served);
  });
  // 15 bytes every 100 ms is 150 bytes/s: above the minimum of 100 but far below the shared rate
  // of 1000. All 100,000 bytes would take some eleven minutes.
  host.server().Get("/drip.jar", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 100ms, 100'000, 15);
  });
  host.start();
  auto options = modrinth::test_support::test_limits();
  options.timeout = 500ms;
  options.read_timeout = 10s;
  options.min_rate = {100, 1s};
  options.shared_rate = {1000, 1s};
  context.download_client = *http::https_only_client(*http::Client::create(options));

  // Publishes a file on the slow host with the stated size and the digest of that many 'x' bytes.
  // site.mod comes first, as the version list set here has to replace its own.
  auto offer = [&](const std::string& id, const std::string& path, std::uint64_t size) {
    site.mod(id, id, "bytes");
    json::Value file = {{"url", host.base_url() + path},
                        {"filename", id + ".jar"},
                        {"size", size},
                        {"hashes", {{"sha512", crypto::sha512_hex(std::string(size, 'x'))}}}};
    site.json(FakeModSite::versions_target(id),
              json::Value::array({{{"id", "v"}, {"files", json::Value::array({file})}}}));
  };
  offer("steady", "/steady.jar", 64 << 10);
  auto steady = install("steady");
  ASSERT_TRUE(steady) << steady.error();
  EXPECT_EQ(read_text(game / "mods-extra/steady.jar"), std::string(64 << 10, 'x'));
  // Kept to compare with at the end: the two refused downloads must leave the folder just as it is
  // now.
  const std::vector<std::string> installed = extras_files();

  offer("endless", "/endless.jar", 1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(install("endless").error().text(),
            "Download geweigerd: " + (game / "mods-extra/endless.jar").string() +
                " is groter dan 1000 bytes");
  // A body that was read on and refused afterwards would have served far more; staying under 64
  // MiB shows the transfer was cut off.
  EXPECT_LT(served.load(), std::uint64_t{64} << 20);

  // The stated size equals the length of the body, so the size cap cannot end this one and the
  // pace has to.
  offer("drip", "/drip.jar", 100'000);
  EXPECT_EQ(install("drip").error().text(), "verbinding met 127.0.0.1 te traag");
  // The clock started before the endless file, so 20 s covers both refusals, far less than the
  // drip would need to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(extras_files(), installed);
}
