/*
 * Runs whole fetches against a fake file server and checks the result, the cache file, the offline
 * flag and the events sent to the page. A path is given a list of replies that successive fetches
 * use up in order, so one test can show the server's document changing between passes. The
 * fixture's client, flag and app handle are shared by all fetches of a test, which lets the event
 * list show the order of state changes.
 */
#include "launcher/src/install/manifest_fetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/result/result.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/paths/paths.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

// The versions, "3" here and "4" in the next document, tell which one a fetch or the cache holds.
// The relative url shows whether resolution took place.
const char* kManifest = R"({"version":"3","minecraft":"1.21.1","fabricLoader":"0.16.5",)"
                        R"("files":[{"path":"mods/a.jar","sha1":"aa","url":"./mods/a.jar"}]})";
const char* kOtherManifest = R"({"version":"4","minecraft":"1.21.1","fabricLoader":"0.16.5"})";

class ManifestFetch : public ::testing::Test {
 protected:
  fs::path cache_file() const { return paths::app_data_dir() / "manifest-cache.json"; }
  fs::path log_file() const { return paths::app_data_dir() / "logs/launcher.log"; }
  config::LoadedConfig config_for(const std::string& url) const {
    config::LoadedConfig c;
    c.values.manifest_url = url;
    c.base_dir = env.root() / "cfg";
    return c;
  }
  base::Result<FetchedManifest> fetch(const std::string& url) {
    return fetch_launcher_manifest(client, config_for(url), flag, app);
  }
  // Joins the payloads in the order sent, so "false;true;" checks both the number of events and
  // their sequence.
  std::string offline_events() const {
    std::string out;
    for (const auto& p : app->payloads("server-offline")) out += p.dump() + ";";
    return out;
  }

  // Declared first, so the environment exists before the other members are built and is torn down
  // after them.
  testkit::TempEnv env;
  test_support::FakeFileServer server;
  http::Client client = http::Client::create(http::launcher_client_options()).value();
  ServerOfflineFlag flag;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
};

TEST_F(ManifestFetch, NetworkManifestIsResolvedCachedAndOnline) {
  // Three replies for the three fetches below: a first document, the same one again, then a
  // different one.
  server.serve("/launcher/client/tavenmoor-manifest.json", {kManifest, kManifest, kOtherManifest});
  const std::string url = server.url("/launcher/client/tavenmoor-manifest.json");
  auto got = fetch(url);
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->offline);
  EXPECT_EQ(got->manifest.files[0].url, server.url("/launcher/client/mods/a.jar"));
  EXPECT_EQ(got->folder, env.root() / "cfg");
  // The cached text has its keys in alphabetical order and still holds "./mods/a.jar", which shows
  // that the raw document is stored and not the resolved manifest.
  EXPECT_EQ(
      read_text(cache_file()),
      R"({"fabricLoader":"0.16.5","files":[{"path":"mods/a.jar","sha1":"aa","url":"./mods/a.jar"}],)"
      R"("minecraft":"1.21.1","version":"3"})");
  EXPECT_EQ(offline_events(), "false;");

  // The same document again leaves the copy as it is; a new one replaces it.
  const auto inode = [](const fs::path& p) {
    // Comparing contents could not tell an untouched file from one replaced by an identical copy;
    // the inode number can. A failed stat gives 0.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto first_copy = inode(cache_file());
  ASSERT_TRUE(fetch(url));
  EXPECT_EQ(inode(cache_file()), first_copy);
  ASSERT_TRUE(fetch(url));
  EXPECT_EQ(read_text(cache_file()),
            R"({"fabricLoader":"0.16.5","minecraft":"1.21.1","version":"4"})");
}

TEST_F(ManifestFetch, UnreachableServerFallsBackToTheCache) {
  server.serve("/m.json", {kManifest});
  const std::string url = server.url("/m.json");
  // This first fetch fills the cache that the second one falls back to once the server has
  // stopped.
  ASSERT_TRUE(fetch(url));
  server.stop();

  auto got = fetch(url);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->offline);
  EXPECT_TRUE(flag.get());
  EXPECT_EQ(got->manifest.version, "3");
  // Relative sources still point at the server for the day it is back.
  EXPECT_EQ(got->manifest.files[0].url, server.url("/mods/a.jar"));
  EXPECT_EQ(offline_events(), "false;true;");
  const std::string log = read_text(log_file());
  // The two ends of the message are checked separately, leaving the error detail between them
  // open. The "] " shows that a prefix comes before the message.
  EXPECT_NE(log.find("] manifest niet bereikbaar (" + url + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("); offline verder met laatst bekende manifest\n"), std::string::npos) << log;
}

TEST_F(ManifestFetch, UnreachableServerWithoutCacheFailsButMarksOffline) {
  const std::string url = server.url("/m.json");
  server.stop();
  // No earlier fetch succeeded in this test, so there is no cached copy and the pass fails. The
  // flag and the event must still say offline.
  auto got = fetch(url);
  ASSERT_FALSE(got);
  EXPECT_TRUE(
      got.error().text().starts_with("De ZELK-bestanden zijn niet te downloaden (" + url + ": "))
      << got.error();
  EXPECT_TRUE(got.error().text().ends_with("). Staat de server aan? Probeer het zo opnieuw."))
      << got.error();
  EXPECT_TRUE(flag.get());
  EXPECT_EQ(offline_events(), "true;");
}

TEST_F(ManifestFetch, BrokenDocumentNeverReplacesTheLastGoodCopy) {
  // The replies are a good manifest, text that does not parse, and an object that lacks
  // "minecraft" and "fabricLoader".
  server.serve("/m.json", {kManifest, "{not json", R"({"version":"9"})"});
  const std::string url = server.url("/m.json");
  ASSERT_TRUE(fetch(url));
  const std::string good = read_text(cache_file());

  // Invalid JSON counts as unreachable: the cached copy serves.
  auto second = fetch(url);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->offline);
  EXPECT_EQ(read_text(cache_file()), good);

  // Valid JSON that is no manifest fails the pass and leaves the cache alone.
  auto third = fetch(url);
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().text().starts_with("Manifest ongeldig: ")) << third.error();
  // The server did answer with valid JSON, so the third pass counts as online even though it
  // fails. That gives the event sequence false, true, false.
  EXPECT_FALSE(flag.get());
  EXPECT_EQ(read_text(cache_file()), good);
  EXPECT_EQ(offline_events(), "false;true;false;");
}

TEST_F(ManifestFetch, NetworkManifestNamingLocalFilesIsRefusedAndNotCached) {
  // The second document decodes without error. Resolution leaves its "file:" url alone and the
  // source check then refuses it, before the cache would be written.
  server.serve("/m.json", {kOtherManifest,
                           R"({"version":"5","minecraft":"1","fabricLoader":"2",)"
                           R"("defaults":[{"path":"x","sha1":"a","url":"file:///etc/passwd"}]})"});
  const std::string url = server.url("/m.json");
  ASSERT_TRUE(fetch(url));
  const std::string good = read_text(cache_file());
  auto got = fetch(url);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Onveilige bron in manifest geweigerd: file:///etc/passwd");
  EXPECT_EQ(read_text(cache_file()), good);
}

TEST_F(ManifestFetch, ManifestOnDiskUsesItsFolderAndNeverTheCache) {
  // The relative address is read against the fixture's base folder "cfg". As it does not start
  // with "http", the url in the manifest stays as written.
  write_text(env.root() / "cfg/content/m.json", kManifest);
  auto got = fetch("content/m.json");
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->offline);
  EXPECT_EQ(got->manifest.files[0].url, "./mods/a.jar");
  EXPECT_EQ(got->folder, env.root() / "cfg/content");
  EXPECT_FALSE(fs::exists(cache_file()));

  // A usable cache and a raised flag are put in place first, so the failure below shows that the
  // cache is ignored for a disk source and that the flag is lowered again.
  write_text(cache_file(), kOtherManifest);
  flag.store(true);
  auto missing = fetch("file://content/missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "Het manifest staat niet op deze pc (" +
                (env.root() / "cfg/content/missing.json").string() +
                ": bestand of map niet gevonden (os error 2)). Zet manifestUrl in "
                "launcher.json op " +
                config::default_manifest_url() + " of een bestaand pad.");
  EXPECT_FALSE(flag.get());
  // One event from each of the two fetches; storing the flag directly sent none.
  EXPECT_EQ(offline_events(), "false;false;");
}

}  // namespace
}  // namespace install
