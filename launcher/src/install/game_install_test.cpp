/*
 * Runs the game install against an HTTP file server and a temporary game folder, then checks its
 * name, source and version rules with tables. The fixture keeps the version record, loader profile
 * and asset index as editable JSON; a test changes them, calls publish() and then install(). The
 * index has to be served before publish(), because the record carries the index's hash and the
 * manifest carries the record's. Outcomes are judged by class path, error text, files on disk,
 * progress lines and the requests the server saw. Loops over cases wipe the game folder first,
 * since files in place are reused.
 */
#include "launcher/src/install/game_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/install/fabric.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/install/recording_reporter.h"
#include "launcher/src/install/sources.h"
#include "testing/eventually.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::FakeFileServer;
using test_support::RecordingReporter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::read_text;
using testkit::write_text;

// Changes ASCII letters only and works on its own copy, which is all a hexadecimal hash needs.
std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const std::string kVersion = "1.0-test";
const std::string kLoader = "0.16.0";
// Spells out kVersion and kLoader, so a change to either of those has to be made here too or the
// profile is served at a path nobody asks for.
const std::string kProfilePath = "/meta/1.0-test/0.16.0/profile/json";

// A small game: two loader libraries (one hashed, one not), game libraries of
// which one is excluded by a rule, one shares its key with a loader library
// and one carries only natives; a client jar; three assets, two with the same
// content.
class GameInstall : public ::testing::Test {
 protected:
  // Builds the three documents in memory and serves the files they name. The record, profile and
  // manifest are not served until publish(), so a test can still edit them.
  void SetUp() override {
    endpoints::Endpoints& table = ep;
    table.mojang_version_manifest = server.url("/mc/version_manifest_v2.json");
    table.mojang_assets = server.url("/objects");
    table.fabric_meta = server.url("/meta");
    table.fabric_maven = server.url("/maven/");

    // Repository paths follow the Maven layout the installer derives from a name:
    // net.fabricmc:shared:1.0 becomes net/fabricmc/shared/1.0/shared-1.0.jar. Game libraries can
    // sit anywhere, because the record states both their URL and their path.
    serve("/maven/net/fabricmc/shared/1.0/shared-1.0.jar", "shared 1.0");
    serve("/maven/net/fabricmc/loader/0.16.0/loader-0.16.0.jar", "loader");
    serve("/lib/alpha.jar", "alpha");
    serve("/lib/windows-only.jar", "windows");
    serve("/lib/shared-0.9.jar", "shared 0.9");
    serve("/client.jar", "client jar");
    // An asset object is addressed by its hash, in a directory named after the first two digits of
    // that hash. The same layout is used on disk.
    serve("/objects/" + sound_hash.substr(0, 2) + "/" + sound_hash, kSound);
    serve("/objects/" + texture_hash.substr(0, 2) + "/" + texture_hash, kTexture);

    profile = Value::parse(
        R"({"id":"fabric-loader-0.16.0-1.0-test","mainClass":"net.fabricmc.Main","libraries":[]})");
    // Shares the key net.fabricmc:shared with the game's own 0.9 library added below. The loader's
    // entry wins, so 1.0 lands on the class path and 0.9 is not fetched.
    profile["libraries"].push_back({{"name", "net.fabricmc:shared:1.0"},
                                    {"url", server.url("/maven/")},
                                    {"sha1", crypto::sha1_hex("shared 1.0")}});
    profile["libraries"].push_back(
        {{"name", "net.fabricmc:loader:0.16.0"}});  // no hash, default repository
    // A member that is no object must be skipped without failing the install; it adds nothing to
    // the class path.
    profile["libraries"].push_back("not an object");

    // Three names but two distinct hashes, so the asset stage has two objects to fetch.
    index = Value::object();
    index["objects"]["minecraft/sounds/b.ogg"] = {{"hash", sound_hash}, {"size", kSound.size()}};
    index["objects"]["minecraft/sounds/a.ogg"] = {{"hash", sound_hash}, {"size", kSound.size()}};
    index["objects"]["minecraft/textures/c.png"] = {{"hash", texture_hash},
                                                    {"size", kTexture.size()}};

    record = Value::object();
    record["id"] = kVersion;
    record["mainClass"] = "net.minecraft.client.main.Main";
    // Differs from the fallback of 25, so a test can tell a value that was read from one that was
    // defaulted.
    record["javaVersion"] = {{"majorVersion", 21}};
    record["libraries"] = Value::array();
    add_library("com.example:alpha:1.0", "com/example/alpha/1.0/alpha-1.0.jar", "/lib/alpha.jar",
                "alpha");
    add_library("com.example:windows-only:1.0", "com/example/w/w.jar", "/lib/windows-only.jar",
                "windows");
    // Attaches the rule to the library added last, so this has to follow its add_library call
    // directly. It allows Windows only, which leaves the library out of this install.
    record["libraries"].back()["rules"] =
        Value::parse(R"([{"action":"allow","os":{"name":"windows"}}])");
    add_library("net.fabricmc:shared:0.9", "net/fabricmc/shared/0.9/shared-0.9.jar",
                "/lib/shared-0.9.jar", "shared 0.9");
    // Has no artifact and an empty classifiers object, so it gives no jar and does not make the
    // version unsupported. The entry with a natives map in a later test does.
    record["libraries"].push_back(Value::parse(
        R"({"name":"org.lwjgl:lwjgl:3.3.3:natives-linux","downloads":{"classifiers":{}}})"));
    record["downloads"]["client"] = {{"url", server.url("/client.jar")},
                                     {"sha1", crypto::sha1_hex("client jar")}};
    // Comes last because it needs the finished index and writes the assetIndex member into the
    // record.
    refresh_index();
  }

  void serve(const std::string& path, const std::string& body) { server.serve(path, {body}); }
  // Adds the record entry only; the body must be served separately at url_path. The hash is taken
  // from body, so that text has to equal what is served or the download fails its check.
  void add_library(const std::string& name, const std::string& path, const std::string& url_path,
                   const std::string& body) {
    record["libraries"].push_back(
        {{"name", name},
         {"downloads",
          {{"artifact",
            {{"path", path}, {"url", server.url(url_path)}, {"sha1", crypto::sha1_hex(body)}}}}}});
  }
  void refresh_index() { serve_index(index.dump()); }
  // Takes raw text so that malformed indexes can be served too. The hash in the record is computed
  // from that same text, so a faulty index passes the hash check and reaches the reader. Call
  // publish() afterwards, or the served record still names the old hash.
  void serve_index(const std::string& index_text) {
    serve("/indexes/7.json", index_text);
    record["assetIndex"] = {{"id", "7"},
                            {"url", server.url("/indexes/7.json")},
                            {"sha1", crypto::sha1_hex(index_text)}};
  }
  // Publishes the record and profile as the services' current answers.
  void publish(std::optional<std::string> record_sha1 = std::nullopt) {
    // Dumped once, so the served bytes and the hash in the manifest come from the same text.
    const std::string record_text = record.dump();
    serve("/v/1.0-test.json", record_text);
    serve(kProfilePath, profile.dump());
    // Another version stands first in the list, so the wanted one has to be found by its id and
    // not by its position.
    Value manifest = Value::parse(R"({"latest":{},"versions":[{"id":"0.9"}]})");
    manifest["versions"].push_back({{"id", kVersion},
                                    {"url", server.url("/v/1.0-test.json")},
                                    {"sha1", record_sha1.value_or(crypto::sha1_hex(record_text))}});
    serve("/mc/version_manifest_v2.json", manifest.dump());
  }

  // Calls game() on each run, since tests delete and refill the folder between runs and an earlier
  // GameDir would describe the old one.
  base::Result<InstalledVersion> install(std::string_view version = kVersion) {
    return install_game_files(http, ep, game(), version, kLoader, options, job);
  }
  std::size_t requests_for(const std::string& path) const {
    auto seen = server.seen();
    return std::ranges::count_if(seen, [&](const auto& s) { return s.path == path; });
  }

  // Members are initialised in declaration order: the texts must stay above the hashes computed
  // from them, and env above dirs.
  const std::string kSound = "sound bytes";
  const std::string kTexture = "texture bytes!";
  const std::string sound_hash = crypto::sha1_hex(kSound);
  const std::string texture_hash = crypto::sha1_hex(kTexture);

  testkit::TempEnv env;
  paths::GameDirs dirs = paths::game_dirs(env.root() / "game");
  // The game folder as a pass gets it: judged and opened now.
  paths::GameDir game() const { return gamedir::test_support::checked_game_dir(dirs.root); }
  FakeFileServer server;
  http::Client http = http::Client::create(http::launcher_client_options()).value();
  RecordingReporter reporter;
  async::Runtime runtime;
  InstallOptions options{runtime};
  std::stop_source stop;
  // Holds a pointer to reporter and a token of stop, so both are declared before it and are
  // destroyed after it. Calling stop.request_stop() is how a test asks the job to end.
  async::JobContext job{&reporter, stop.get_token()};
  Value record, profile, index;
  endpoints::Endpoints ep;
};

// The first pass starts from an empty folder and shows what is fetched and stored; the second runs
// over the result and must leave the network alone.
TEST_F(GameInstall, FreshInstallThenNothingLeftToFetch) {
  publish();
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error();

  const fs::path libs = dirs.libraries;
  // Order matters: loader libraries, game libraries, client jar. The Windows-only library, the
  // displaced shared 0.9 and the natives entry are absent, which leaves four paths.
  EXPECT_THAT(installed->classpath,
              ElementsAre(libs / "net/fabricmc/shared/1.0/shared-1.0.jar",
                          libs / "net/fabricmc/loader/0.16.0/loader-0.16.0.jar",
                          libs / "com/example/alpha/1.0/alpha-1.0.jar",
                          dirs.versions / "1.0-test/1.0-test.jar"));
  for (const auto& path : installed->classpath) EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_EQ(read_text(dirs.versions / "1.0-test/1.0-test.jar"), "client jar");
  EXPECT_EQ(installed->asset_index_id, "7");
  EXPECT_EQ(installed->java_major, 21u);
  EXPECT_EQ(installed->version_json, record);
  EXPECT_EQ(installed->fabric_profile, profile);
  // The stored copy must equal the served bytes, not merely parse to the same value.
  EXPECT_EQ(read_text(dirs.versions / "1.0-test/1.0-test.json"), record.dump());
  EXPECT_EQ(read_text(dirs.versions / "fabric-1.0-test-0.16.0/profile.json"), profile.dump());
  EXPECT_EQ(read_text(dirs.assets / "objects" / sound_hash.substr(0, 2) / sound_hash), kSound);
  EXPECT_EQ(read_text(dirs.assets / "indexes/7.json"), index.dump());

  EXPECT_EQ(requests_for("/lib/windows-only.jar"), 0u);
  EXPECT_EQ(requests_for("/lib/shared-0.9.jar"), 0u);
  // Two index names point at this hash, yet the object is asked for once.
  EXPECT_EQ(requests_for("/objects/" + sound_hash.substr(0, 2) + "/" + sound_hash), 1u);
  // The library total of 4 is the class path: three libraries and the client jar. The asset total
  // of 2 counts distinct objects, not the three names. Fetching the asset index reports nothing,
  // so no line stands between the stages.
  EXPECT_THAT(reporter.seen(),
              ElementsAre("meta|Versie-informatie ophalen|0/1", "libraries|Minecraft en Fabric|0/4",
                          "libraries|Minecraft en Fabric|1/4", "libraries|Minecraft en Fabric|2/4",
                          "libraries|Minecraft en Fabric|3/4", "libraries|Minecraft en Fabric|4/4",
                          "assets|Geluiden en textures|0/2", "assets|Geluiden en textures|1/2",
                          "assets|Geluiden en textures|2/2"));

  // Everything is in place: a second call makes no request at all.
  const auto before = server.requests();
  // Drops the lines of the first pass, so the list compared below belongs to the second alone.
  reporter.clear();
  auto again = install();
  ASSERT_TRUE(again) << again.error();
  // Holds for the loader jar as well, which has no hash to compare: being there is enough.
  EXPECT_EQ(server.requests(), before);
  EXPECT_EQ(again->classpath, installed->classpath);
  // Totals count what is left to fetch, so a complete install reports 0/0 and still passes through
  // each stage.
  EXPECT_THAT(reporter.seen(),
              ElementsAre("meta|Versie-informatie ophalen|0/1", "libraries|Minecraft en Fabric|0/0",
                          "assets|Geluiden en textures|0/0"));
}

TEST_F(GameInstall, AStoppedInstallEndsBeforeTheDownloads) {
  publish();
  // Asked before the install begins, so the stop must be noticed between steps and not only inside
  // a running download.
  stop.request_stop();
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "gestopt");
  EXPECT_FALSE(fs::exists(dirs.versions / "1.0-test/1.0-test.jar"));
  EXPECT_EQ(requests_for("/objects/" + sound_hash.substr(0, 2) + "/" + sound_hash), 0u);
}

// With no client entry and no assetIndex there is no source for either file, so both must already
// be on disk. The index id then falls back to the game version, which is why the index is written
// as 1.0-test.json.
TEST_F(GameInstall, RecordWithoutClientOrAssetIndexUsesFilesInPlace) {
  record["downloads"].erase("client");
  record.erase("assetIndex");
  publish();
  write_text(dirs.versions / "1.0-test/1.0-test.jar", "jar from elsewhere");
  // An index without objects leaves the asset stage nothing to do.
  write_text(dirs.assets / "indexes/1.0-test.json", R"({"objects":{}})");
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->asset_index_id, "1.0-test");
  EXPECT_EQ(installed->classpath.back(), dirs.versions / "1.0-test/1.0-test.jar");
  EXPECT_EQ(read_text(dirs.versions / "1.0-test/1.0-test.jar"), "jar from elsewhere");
}

// The stated sizes are 11 bytes for the sound and 14 for the texture. The sound on disk has 11
// wrong bytes and stays; the texture has 5 and is replaced. An object's content is not hashed
// again on each start.
TEST_F(GameInstall, AssetsJudgedByLengthOnly) {
  publish();
  const fs::path sound = dirs.assets / "objects" / sound_hash.substr(0, 2) / sound_hash;
  const fs::path texture = dirs.assets / "objects" / texture_hash.substr(0, 2) / texture_hash;
  write_text(sound, std::string(kSound.size(), 'x'));  // right length, wrong bytes: left alone
  write_text(texture, "short");                        // other length: fetched again
  ASSERT_TRUE(install());
  EXPECT_EQ(read_text(sound), std::string(kSound.size(), 'x'));
  EXPECT_EQ(read_text(texture), kTexture);
  EXPECT_EQ(requests_for("/objects/" + sound_hash.substr(0, 2) + "/" + sound_hash), 0u);
}

// The index is read member by member; what it skips and the faults it gives
// are those of reading the whole document.
TEST_F(GameInstall, AssetIndexReadAsAWholeParseReadsIt) {
  const fs::path sound = dirs.assets / "objects" / sound_hash.substr(0, 2) / sound_hash;
  const fs::path texture = dirs.assets / "objects" / texture_hash.substr(0, 2) / texture_hash;
  // Right lengths, wrong bytes: only an object whose length is judged
  // against another size is fetched again.
  write_text(sound, std::string(kSound.size(), 'x'));
  write_text(texture, std::string(kTexture.size(), 'x'));
  // A size that is no whole number counts as 0, so the texture is fetched
  // again; values that are no object or have no text hash are passed over.
  serve_index(R"({"virtual":false,"more":{"x":[1,{"y":null}]},"objects":{)"
              R"("z/number":5,"z/hash-number":{"hash":12,"size":3},)"
              R"("minecraft/sounds/b.ogg":{"note":[1,"\u00e9"],"hash":")" +
              sound_hash + R"(","size":)" + std::to_string(kSound.size()) + "}," +
              R"("minecraft/textures/c.png":{"size":)" + std::to_string(kTexture.size()) +
              R"(.0,"hash":")" + texture_hash + R"("}}})");
  // Needed after serve_index, which changed the hash in the record.
  publish();
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  // The size was read as 11 although an array and an escaped character come before it in the
  // member, so the file on disk matches and stays.
  EXPECT_EQ(requests_for("/objects/" + sound_hash.substr(0, 2) + "/" + sound_hash), 0u);
  // The size was written as 14.0, which is no integer and so counts as 0. The 14 bytes on disk do
  // not match 0, and the object is fetched.
  EXPECT_EQ(read_text(texture), kTexture);
  EXPECT_EQ(requests_for("/objects/" + texture_hash.substr(0, 2) + "/" + texture_hash), 1u);

  // Well formed by itself, so in the texts below the fault lies in what surrounds it.
  const std::string entry = R"({"hash":")" + sound_hash + R"(","size":1})";
  // Repeated names at several depths, a lone surrogate in a skipped value, numbers past the range
  // of a double (1e999), and text after the end. Several of these sit in parts the install has no
  // use for, yet must still be refused.
  const std::string faulty[] = {
      R"({"objects":{"a":)" + entry + R"(,"a":)" + entry + "}}",
      R"({"objects":{"a":{"hash":"x","hash":"y"}}})",
      R"({"objects":{},"objects":{}})",
      R"({"objects":{"a":{"skipped":"\ud800"}}})",
      R"({"more":[1e999],"objects":{}})",
      R"({"objects":{"a":{"size":1e999}}})",
      R"({"objects":{"a":)" + entry + "}} x",
      R"([{"a":1,"a":2}])",
  };
  for (const auto& text : faulty) {
    SCOPED_TRACE(text);
    // Without this, files stored by the previous round would be used in place of the served ones.
    fs::remove_all(dirs.root);
    serve_index(text);
    publish();
    auto result = install();
    ASSERT_FALSE(result);
    // The service's fault, in the reader's words for the log.
    EXPECT_EQ(result.error(),
              base::Error(base::ErrorKind::server, "antwoord van 127.0.0.1 niet leesbaar",
                          base::json::parse(text).error().text())
                  .from(base::Service::game_files));
  }
}

TEST_F(GameInstall, VersionRecordOnDiskAndRefetch) {
  publish();
  // A copy on disk that parses is used as it is, without the network.
  Value old_record = record;
  // 17 is neither the served 21 nor the fallback 25, so the result shows which source was used.
  old_record["javaVersion"]["majorVersion"] = 17;
  write_text(dirs.versions / "1.0-test/1.0-test.json", old_record.dump());
  auto first = install();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->java_major, 17u);
  // The manifest is needed only to find and check a record that has to be fetched.
  EXPECT_EQ(requests_for("/mc/version_manifest_v2.json"), 0u);

  // A damaged copy is fetched again and replaced.
  write_text(dirs.versions / "1.0-test/1.0-test.json", "{broken");
  auto second = install();
  ASSERT_TRUE(second) << second.error();
  // Back to 21: the answer now comes from the service, and the file on disk is replaced with it.
  EXPECT_EQ(second->java_major, 21u);
  EXPECT_EQ(read_text(dirs.versions / "1.0-test/1.0-test.json"), record.dump());
}

TEST_F(GameInstall, VersionRecordFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string version;
    std::string error;
  };
  // The lambdas capture by reference and run inside the loop, so each one serves its documents
  // after the folder has been wiped. The upper-case row shows that the hash comparison is exact:
  // the same digits in capitals are refused.
  const std::vector<Case> cases = {
      {"unknown id", [&] { publish(); }, "9.9", "Minecraft 9.9 bestaat niet bij Mojang"},
      {"upper-case hash", [&] { publish(upper(crypto::sha1_hex(record.dump()))); }, kVersion,
       "SHA1 van version-json klopt niet"},
      {"wrong hash", [&] { publish(std::string(40, '0')); }, kVersion,
       "SHA1 van version-json klopt niet"},
      {"no url",
       [&] {
         // publish() serves a complete manifest, so the one without a url must be served after it
         // to take its place.
         publish();
         serve("/mc/version_manifest_v2.json", R"({"versions":[{"id":"1.0-test"}]})");
       },
       kVersion, "geen url"},
      {"manifest not an object", [&] { serve("/mc/version_manifest_v2.json", "[1]"); }, kVersion,
       "Minecraft 1.0-test bestaat niet bij Mojang"},
      {"id climbs out", [&] { publish(); }, "../1.0-test",
       "Ongeldige versienaam geweigerd: ../1.0-test"},
      {"id with a slash", [&] { publish(); }, "a/b", "Ongeldige versienaam geweigerd: a/b"},
      {"dot-dot id", [&] { publish(); }, "..", "Ongeldige versienaam geweigerd: .."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left on disk would be used as it is, and the failure under test would not be
    // reached.
    fs::remove_all(dirs.root);
    c.arrange();
    auto result = install(c.version);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    // A record that fails its check must not be stored, or the next run would accept it from disk
    // unchecked.
    EXPECT_FALSE(fs::exists(dirs.versions / "1.0-test/1.0-test.json"));
  }
  // An entry with an empty hash is taken unchecked.
  fs::remove_all(dirs.root);
  // The argument is an optional that holds a value, so value_or passes it on and does not hash the
  // record.
  publish(std::string());
  EXPECT_TRUE(install());
}

TEST_F(GameInstall, RefusedBeforeAnythingIsFetched) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    // Set for failures found in the asset index, which is read after the library batch. The other
    // cases fail while the files are being planned, before a jar is fetched.
    bool libraries_fetched = false;  // an asset index is read only after the libraries
  };
  const std::vector<Case> cases = {
      {"asset hash that is no hash",
       [&] {
         // Hashes become file names and URL parts, so this one would lead out of the objects
         // folder if it were accepted. refresh_index() then serves the changed index with a
         // matching hash, so that the entry itself is what gets refused.
         index["objects"]["evil"] = {{"hash", "../../../../bin/x"}, {"size", 1}};
         refresh_index();
       },
       "Ongeldige asset-hash geweigerd: ../../../../bin/x", true},
      {"unhashed loader jar over plain http",
       [&] {
         // Has a repository of its own and no sha1. The host is not loopback, so plain http is
         // refused, and the error shows the full jar URL built from the name.
         profile["libraries"].push_back(
             {{"name", "evil:jar:1"}, {"url", "http://maven.example.invalid/"}});
       },
       "Download zonder hash via onbeveiligde verbinding geweigerd: "
       "http://maven.example.invalid/evil/jar/1/jar-1.jar"},
      {"unhashed client jar over plain http",
       [&] {
         // Replaces the whole client object, which also removes its sha1; changing only the url
         // would leave a hashed download, and that is allowed over http.
         record["downloads"]["client"] = {{"url", "http://cdn.example.invalid/client.jar"}};
       },
       "Download zonder hash via onbeveiligde verbinding geweigerd: "
       "http://cdn.example.invalid/client.jar"},
      {"library path that climbs out",
       [&] { add_library("x:y:1", "../../escape.jar", "/lib/alpha.jar", "alpha"); },
       "Onveilig pad in manifest geweigerd: ../../escape.jar"},
      {"loader library without a version part",
       [&] {
         profile["libraries"].push_back({{"name", "lonely"}});
       },
       "Ongeldige bibliotheeknaam: lonely"},
      {"loader library whose group climbs out",
       [&] {
         // Here the middle part of the name is the one that climbs: g, .. and 1 give
         // g/../1/..-1.jar, which is refused as a path although each part is present.
         profile["libraries"].push_back({{"name", "g:..:1"}, {"sha1", "00"}});
       },
       "Onveilig pad in manifest geweigerd: g/../1/..-1.jar"},
  };
  // The cases edit the fixture's documents in place, so each round starts again from these copies.
  const Value clean_record = record, clean_profile = profile, clean_index = index;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record = clean_record;
    profile = clean_profile;
    index = clean_index;
    // Restoring the JSON is not enough: the server may still hold the index text of an earlier
    // case, which would not match the restored hash.
    refresh_index();
    fs::remove_all(dirs.root);
    c.arrange();
    publish();
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    for (const auto& seen : server.seen())
      EXPECT_FALSE(seen.path.starts_with("/objects/")) << seen.path;
    // The alpha jar stands for the whole library batch: present when the failure came after it,
    // absent when planning refused the install.
    EXPECT_EQ(fs::exists(dirs.libraries / "com/example/alpha/1.0/alpha-1.0.jar"),
              c.libraries_fetched);
  }
}

// A version whose natives come as classifiers (before 1.19) cannot start
// from this install: it is said before a library, the loader profile, the
// client or an asset is asked for.
TEST_F(GameInstall, AVersionThatCannotStartFailsBeforeAnyDownload) {
  // What sets this apart from the fixture's natives entry is the natives map, which names a
  // classifier for Linux.
  record["libraries"].push_back(Value::parse(
      R"({"name":"org.lwjgl.lwjgl:lwjgl-platform:2.9.4","natives":{"linux":"natives-linux"},)"
      R"("downloads":{"classifiers":{"natives-linux":{"url":"/lib/natives.jar"}}}})"));
  publish();
  // The first run stores the record before refusing the version, so the second reaches the same
  // refusal from disk. The count of one request for the record below confirms it.
  for (int run = 0; run < 2; ++run) {  // fetched, then read from disk
    SCOPED_TRACE(run);
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(
        installed.error().text(),
        "Deze launcher ondersteunt Minecraft 1.0-test niet. Meld het bij de beheerders van de "
        "server.");
  }
  for (const auto& seen : server.seen())
    EXPECT_TRUE(seen.path == "/mc/version_manifest_v2.json" || seen.path == "/v/1.0-test.json")
        << seen.path;
  EXPECT_EQ(requests_for("/v/1.0-test.json"), 1u);
  EXPECT_FALSE(fs::exists(dirs.libraries));
  EXPECT_FALSE(fs::exists(dirs.assets));
}

// Every regular file below `root`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  // A root that does not exist sets ec and gives an empty list, which is what a test expects when
  // nothing was stored.
  std::vector<std::string> out;
  std::error_code ec;
  // Downloads still under way may remove their files while this looks: only
  // names, nothing that reads a file again.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so a file that vanishes between listing and checking is skipped and does
    // not end the walk.
    std::error_code gone;
    if (it->is_regular_file(gone)) out.push_back(it->path().lexically_relative(root).string());
  }
  // Directory order is unspecified, and callers compare the list as a whole.
  std::ranges::sort(out);
  return out;
}

// The documents of the game all come from the network: none of them may
// name a file of this computer, a device or a FIFO. Refused before any
// byte is read from such a source or written, and nothing of it is stored.
TEST_F(GameInstall, NetworkDocumentsNamingLocalSourcesAreRefused) {
  // Lies beside the game folder and not in it, so wiping dirs.root leaves it alone and
  // files_below(dirs.root) does not list it.
  const fs::path secret = env.root() / "secret.txt";
  write_text(secret, "the player's own");
  const fs::path fifo = env.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An absolute path, the same file as a file URL, a device that never ends, a FIFO without a
  // writer and a relative path.
  const std::string sources[] = {secret.string(), "file://" + secret.string(), "/dev/zero",
                                 fifo.string(), "relative/lib.jar"};

  struct Case {
    std::string name;
    std::function<void(const std::string& source)> arrange;
    std::string document;
    // The error usually quotes the source exactly as the document gave it. The loader profile case
    // overrides this, because its url is a repository to which the jar's path is added first.
    std::function<std::string(const std::string& source)> named = [](const std::string& s) {
      return s;
    };
    // Must be in sorted order, since it is compared with the result of files_below. Empty means
    // that not even the document naming the source was kept.
    std::vector<std::string> stored;  // what may be on disk afterwards
  };
  const std::string record_file = "versions/1.0-test/1.0-test.json";
  const std::vector<Case> cases = {
      {"version manifest names the record",
       [&](const std::string& source) {
         Value manifest = Value::parse(R"({"versions":[]})");
         manifest["versions"].push_back({{"id", kVersion}, {"url", source}});
         // Only the manifest is served here: the refusal must come before the record is asked for.
         serve("/mc/version_manifest_v2.json", manifest.dump());
       },
       "versie-informatie"},
      {"record names a library",
       [&](const std::string& source) {
         record["libraries"][0]["downloads"]["artifact"]["url"] = source;
         publish();
       },
       "versie-informatie"},
      {"record names the client jar",
       [&](const std::string& source) {
         record["downloads"]["client"]["url"] = source;
         publish();
       },
       "versie-informatie"},
      {"record names the asset index",
       [&](const std::string& source) {
         record["assetIndex"]["url"] = source;
         publish();
       },
       "versie-informatie"},
      {"loader profile names a repository",
       [&](const std::string& source) {
         profile["libraries"][0]["url"] = source;
         publish();
       },
       "Fabric-profiel",
       [](const std::string& source) { return source + "/net/fabricmc/shared/1.0/shared-1.0.jar"; },
       {record_file}},
      {"record on disk names a library",
       [&](const std::string& source) {
         publish();
         // The served record stays clean and only the copy on disk is altered, so the refusal
         // shows that a stored record gets the same source check. By then the profile has been
         // fetched and stored, which is why two files are expected.
         Value stored = record;
         stored["libraries"][0]["downloads"]["artifact"]["url"] = source;
         write_text(dirs.versions / "1.0-test/1.0-test.json", stored.dump());
       },
       "versie-informatie",
       [](const std::string& source) { return source; },
       {record_file, "versions/fabric-1.0-test-0.16.0/profile.json"}},
  };
  const Value clean_record = record, clean_profile = profile;
  for (const auto& c : cases) {
    for (const auto& source : sources) {
      SCOPED_TRACE(c.name + ": " + source);
      record = clean_record;
      profile = clean_profile;
      fs::remove_all(dirs.root);
      c.arrange(source);
      base::Result<InstalledVersion> result;
      // Opening a FIFO without a writer blocks, and reading /dev/zero never reaches an end. The
      // bound is there so that a broken check fails the test and does not hang it.
      testkit::run_bounded([&] { result = install(); });
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(),
                "Onveilige bron in " + c.document + " geweigerd: " + c.named(source));
      EXPECT_EQ(files_below(dirs.root), c.stored);
    }
  }
  EXPECT_EQ(read_text(secret), "the player's own");
  // The server's log covers all rounds together, so one stray library or asset request in any case
  // shows up here.
  for (const auto& seen : server.seen()) {
    EXPECT_FALSE(seen.path.starts_with("/lib/")) << seen.path;
    EXPECT_FALSE(seen.path.starts_with("/objects/")) << seen.path;
  }
}

// Each file is capped by the size its document states: a body past it is
// refused and leaves nothing.
TEST_F(GameInstall, FilesLongerThanTheirStatedSizeAreRefused) {
  // The served body, "client jar", is 10 bytes and its hash is right, so the stated size alone is
  // the reason for the refusal.
  record["downloads"]["client"]["size"] = 4;
  publish();
  auto result = install();
  ASSERT_FALSE(result);
  const fs::path jar = dirs.versions / "1.0-test/1.0-test.jar";
  EXPECT_EQ(result.error().text(),
            "Download geweigerd: " + jar.string() + " is groter dan 4 bytes");
  EXPECT_FALSE(fs::exists(jar));
  // Downloads of the same batch still under way clean up after themselves.
  EXPECT_TRUE(testkit::eventually([&] {
    // Partial downloads end in .part. The install returns at the first failure while others in the
    // batch may still be running, so their files are polled for and not checked once.
    return std::ranges::none_of(files_below(dirs.root),
                                [](const std::string& name) { return name.ends_with(".part"); });
  }));
}

// The asset index is capped as the version record is; one already on disk
// past that cap is neither read nor kept.
TEST_F(GameInstall, AssetIndexPastTheDocumentCap) {
  test_support::EndlessFileServer endless_server;
  // States neither size nor hash, so only the general document cap can end this download.
  record["assetIndex"] = {{"id", "7"}, {"url", endless_server.url("/index.json")}};
  publish();
  auto result = install();
  ASSERT_FALSE(result);
  const fs::path index_file = dirs.assets / "indexes/7.json";
  EXPECT_EQ(result.error().text(), "Download geweigerd: " + index_file.string() +
                                       " is groter dan " + std::to_string(kMaxDocumentBytes) +
                                       " bytes");
  EXPECT_FALSE(fs::exists(index_file));
  // Stricter than the line above: no partial file may remain beside the index either.
  EXPECT_TRUE(fs::is_empty(dirs.assets / "indexes"));

  // A 1 GiB index left on disk (sparse: nothing of it is read) is fetched anew.
  fs::remove_all(dirs.root);
  // Points the record back at the ordinary server after the endless one.
  refresh_index();
  // With a hash in the record, a mismatch could explain the new download; without it, the length
  // is what rules out the file on disk.
  record["assetIndex"].erase("sha1");
  publish();
  // The wipe removed the folder, and an ofstream does not create missing directories.
  fs::create_directories(index_file.parent_path());
  { std::ofstream out(index_file); }
  fs::resize_file(index_file, std::uint64_t{1} << 30);
  auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(index_file), index.dump());
}

TEST(CheckUnhashedSource, Table) {
  // Nothing is downloaded here, so only the presence of a hash counts and not its value.
  const std::string hash(40, 'a');
  struct Case {
    std::string url;
    std::optional<std::string> sha1;
    bool allowed;
  };
  // The scheme is compared without regard to case, and an empty hash counts as none. The loopback
  // exception needs the whole host: 127.0.0.1.example merely begins like it and is refused.
  // Sources without a scheme pass here; keeping local paths out of network documents is the task
  // of a different check.
  const Case cases[] = {
      {"https://libraries.example/x.jar", std::nullopt, true},
      {"http://libraries.example/x.jar", hash, true},
      {"http://libraries.example/x.jar", std::nullopt, false},
      {"http://libraries.example/x.jar", std::string(), false},
      {"http://127.0.0.1:8080/x.jar", std::nullopt, true},
      {"http://localhost/x.jar", std::nullopt, true},
      {"http://127.0.0.1.example/x.jar", std::nullopt, false},
      {"HTTP://libraries.example/x.jar", std::nullopt, false},
      {"Http://libraries.example/x.jar", std::nullopt, false},
      {"HTTP://127.0.0.1/x.jar", std::nullopt, true},
      {"libs/x.jar", std::nullopt, true},
      {"", std::nullopt, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_unhashed_source(c.url, c.sha1).has_value(), c.allowed) << c.url;
}

TEST(VersionJavaMajor, Table) {
  // Negative, fractional and text values all fall back to 25. The large one is kept to its low 32
  // bits: 4294967313 is 4294967296 + 17, which gives 17.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {R"({"javaVersion":{"majorVersion":21}})", 21},
      {R"({"javaVersion":{"majorVersion":-1}})", 25},
      {R"({"javaVersion":{"majorVersion":21.5}})", 25},
      {R"({"javaVersion":{"majorVersion":"21"}})", 25},
      {R"({"javaVersion":{"majorVersion":4294967313}})", 17},
      {R"({})", 25},
  };
  for (const auto& [text, major] : cases)
    EXPECT_EQ(version_java_major(Value::parse(text)), major) << text;
}

TEST(MavenNames, KeysAndPaths) {
  struct Case {
    std::string coordinate, key, path;
  };
  // A key is group and artifact, plus the classifier when there is one; the version is left out. A
  // fifth part is ignored in both results. Without a version the path loses that directory and the
  // file is named demo-.jar, so maven_path itself does not refuse such a name.
  const Case cases[] = {
      {"org.example:demo:1.0", "org.example:demo", "org/example/demo/1.0/demo-1.0.jar"},
      {"org.example:demo:1.0:natives", "org.example:demo:natives",
       "org/example/demo/1.0/demo-1.0-natives.jar"},
      {"org.example:demo:1.0:natives:extra", "org.example:demo:natives",
       "org/example/demo/1.0/demo-1.0-natives.jar"},
      {"org.example:demo", "org.example:demo", "org/example/demo/demo-.jar"},
      {"single:demo:2", "single:demo", "single/demo/2/demo-2.jar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library_key(c.coordinate), c.key) << c.coordinate;
    auto path = maven_path(c.coordinate);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->text(), c.path);
  }
  // Equal keys across versions are what lets a loader library take the place of the game's older
  // one.
  EXPECT_EQ(library_key("org.example:demo:2.0"), library_key("org.example:demo:1.0"));
}

TEST(CheckVersionId, Table) {
  // Ids become directory and file names, so the rule is a narrow set of characters: letters,
  // digits, dot, plus, underscore and hyphen all occur here.
  for (const char* good : {"1.21.1", "0.16.5+build.1", "1.0_pre-2", "a"})
    EXPECT_TRUE(check_version_id(good)) << good;
  // Besides the empty and dot names, this covers both kinds of slash, a colon, a space and a
  // letter outside ASCII, given as its two UTF-8 bytes.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "1.0 beta", "\xc3\xa9"})
    EXPECT_FALSE(check_version_id(bad)) << bad;
}

TEST_F(GameInstall, LoaderProfileKeptAndRefetched) {
  const fs::path file = dirs.versions / "fabric-1.0-test-0.16.0/profile.json";
  // The tests below call fetch_fabric_profile directly, so no manifest or record has to be
  // published.
  serve(kProfilePath, profile.dump());
  // A stored profile that parses is used without the network, even an old one.
  write_text(file, R"({"id":"old"})");
  auto kept = fetch_fabric_profile(http, ep, game(), kVersion, kLoader);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["id"], "old");
  EXPECT_EQ(server.requests(), 0u);

  // A damaged one is fetched again; a reply that is not JSON leaves it as it
  // was and is the service's fault, in the reader's words for the log.
  write_text(file, "{damaged");
  // The request itself succeeds, so the failure comes from reading the body and not from an HTTP
  // status.
  serve(kProfilePath, "forged answer!");
  auto bad = fetch_fabric_profile(http, ep, game(), kVersion, kLoader);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), base::ErrorKind::server) << bad.error();
  EXPECT_EQ(bad.error().service(), base::Service::game_files);
  EXPECT_EQ(bad.error().text(), "antwoord van 127.0.0.1 niet leesbaar");
  EXPECT_THAT(bad.error().cause(), HasSubstr("at line 1 column"));
  // A reply is parsed before anything is written, so a bad answer does not overwrite what was
  // there.
  EXPECT_EQ(read_text(file), "{damaged");

  serve(kProfilePath, profile.dump());
  auto fresh = fetch_fabric_profile(http, ep, game(), kVersion, kLoader);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, profile);
  EXPECT_EQ(read_text(file), profile.dump());

  server.status(kProfilePath, 404);
  // The good copy stored just before would otherwise be used, and the 404 would not be met.
  fs::remove(file);
  auto missing = fetch_fabric_profile(http, ep, game(), kVersion, kLoader);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), server.url(kProfilePath) + ": HTTP 404 Not Found");
  // An error reply must not leave its body behind as a profile.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace install
