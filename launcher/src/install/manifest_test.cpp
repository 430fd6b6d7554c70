/*
 * Checks the manifest functions on documents held in strings, without a server or files on disk.
 * One full sample feeds the decoding, resolution and source check tests, with urls chosen so that
 * each rule has an entry to act on. Small hand-made inputs cover the edges, such as an empty url
 * or an address without a "/".
 */
#include "launcher/src/install/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace install {
namespace {

namespace json = base::json;

// A text that does not parse is recorded as a test failure, and a default Value is returned so
// that the caller can carry on.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// "extra", "note" and "x" are unknown keys at the top level, in a file and in a bundle. The size
// is 2^64 - 1, the largest value the field can hold. The urls cover a leading "./", a doubled
// "././", a bare relative path, full addresses, and a relative path that happens to start with
// "http".
const char* kFull = R"({
  "version": "7", "minecraft": "1.21.1", "fabricLoader": "0.16.5", "java": 21,
  "extra": {"anything": [1, 2]},
  "files": [{"path": "mods/a.jar", "sha1": "AA", "size": 18446744073709551615, "url": "./mods/a.jar", "note": 1}],
  "resourcePacks": {"hoog": {"path": "resourcepacks/h.zip", "sha1": "bb", "url": "packs/h.zip"},
                    "laag": {"path": "resourcepacks/l.zip", "sha1": "cc", "url": "https://cdn.example/l.zip"}},
  "defaults": [{"path": "options.txt", "sha1": "dd", "url": "file:///srv/options.txt"}],
  "vehicles": [{"path": "vehicles/car.zip", "sha1": "ee", "url": "httpdocs/car.zip"}],
  "contentBundles": [{"tier": "normaal", "path": "content/n.zip", "sha1": "ff", "size": 5, "url": "././content/n.zip", "x": null}]
})";

TEST(ReadManifest, MinimalManifestTakesDefaults) {
  // Holds just the three required keys.
  auto m = read_manifest(parse(R"({"version":"1","minecraft":"1.21.1","fabricLoader":"0.16.5"})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->java, 0u);
  EXPECT_TRUE(m->files.empty());
  EXPECT_TRUE(m->resource_packs.empty());
  EXPECT_TRUE(m->defaults.empty());
  EXPECT_TRUE(m->vehicles.empty());
  EXPECT_TRUE(m->content_bundles.empty());
}

TEST(ReadManifest, ReadsEveryGroupAndIgnoresUnknownKeys) {
  auto m = read_manifest(parse(kFull));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->java, 21u);
  ASSERT_EQ(m->files.size(), 1u);
  // Comparing the whole struct also catches two keys bound to each other's members. The exact size
  // shows that it did not pass through a double, which would round it to 2^64. The url is still
  // unresolved.
  EXPECT_EQ(m->files[0],
            (ManifestFile{"mods/a.jar", "AA", 18446744073709551615ull, "./mods/a.jar"}));
  ASSERT_EQ(m->resource_packs.size(), 2u);
  EXPECT_EQ(m->resource_packs.at("hoog").url, "packs/h.zip");
  ASSERT_EQ(m->content_bundles.size(), 1u);
  EXPECT_EQ(
      m->content_bundles[0],
      (ContentBundle{"normaal", ManifestFile{"content/n.zip", "ff", 5, "././content/n.zip"}}));
}

TEST(ReadManifest, RefusesWrongTypesAndMissingKeys) {
  // Has no braces, so each case can append one faulty key to an otherwise valid object.
  const std::string head = R"("version":"1","minecraft":"1.21.1","fabricLoader":"0.16.5")";
  // 4294967296 is 2^32, one more than `java` can hold. 21.0 and 1e3 are whole in value but are
  // refused for their notation. Further cases leave out a file's url, a bundle's tier, a pack's
  // sha1 or the top-level "fabricLoader", and the last two are not objects at all.
  const std::vector<std::string> bad = {
      "{" + head + R"(,"java":21.5})",
      "{" + head + R"(,"java":21.0})",
      "{" + head + R"(,"java":-1})",
      "{" + head + R"(,"java":null})",
      "{" + head + R"(,"java":"21"})",
      "{" + head + R"(,"java":4294967296})",
      "{" + head + R"(,"files":null})",
      "{" + head + R"(,"files":[{"path":"a","sha1":"b"}]})",
      "{" + head + R"(,"files":[{"path":"a","sha1":"b","url":"c","size":1e3}]})",
      "{" + head + R"(,"contentBundles":[{"path":"a","sha1":"b","url":"c"}]})",
      "{" + head + R"(,"resourcePacks":{"laag":{"path":"a","url":"c"}}})",
      R"({"version":"1","minecraft":"1.21.1"})",
      R"(["1","1.21.1"])",
      R"("text")",
  };
  for (const auto& text : bad) {
    auto m = read_manifest(parse(text));
    EXPECT_FALSE(m.has_value()) << "accepted: " << text;
    if (!m) {
      EXPECT_FALSE(m.error().text().empty());
    }
  }
}

TEST(ResolveManifestUrls, RelativeSourcesFollowTheManifestAddress) {
  auto m = read_manifest(parse(kFull));
  ASSERT_TRUE(m);
  resolve_manifest_urls(*m, "https://site.example/launcher/client/tavenmoor-manifest.json");
  const std::string base = "https://site.example/launcher/client/";
  EXPECT_EQ(m->files[0].url, base + "mods/a.jar");
  EXPECT_EQ(m->resource_packs.at("hoog").url, base + "packs/h.zip");
  EXPECT_EQ(m->resource_packs.at("laag").url, "https://cdn.example/l.zip");
  EXPECT_EQ(m->defaults[0].url, "file:///srv/options.txt");
  EXPECT_EQ(m->vehicles[0].url, "httpdocs/car.zip");  // starts with "http": left alone
  // Both "./" parts of "././content/n.zip" are removed before the join.
  EXPECT_EQ(m->content_bundles[0].file.url, base + "content/n.zip");
}

TEST(ResolveManifestUrls, EdgesOfTheRule) {
  // An empty url resolves to the base itself.
  ManifestFile f{"p", "s", 0, ""};
  resolve_file_url("http://h/dir/", f);
  EXPECT_EQ(f.url, "http://h/dir/");
  f.url = "../up/a.jar";
  resolve_file_url("http://h/dir/", f);
  // "../" is not a "./" prefix, so it is neither stripped nor collapsed.
  EXPECT_EQ(f.url, "http://h/dir/../up/a.jar");

  Manifest m;
  m.files.push_back({"p", "s", 0, "a.jar"});
  // This call must leave "a.jar" untouched, since the next one resolves the same entry again.
  resolve_manifest_urls(m, "C:/games/manifest.json");
  EXPECT_EQ(m.files[0].url, "a.jar");  // a manifest on disk keeps its sources
  resolve_manifest_urls(m, "httpmanifest");
  EXPECT_EQ(m.files[0].url, "httpmanifesta.jar");  // no "/": the whole address is the base
}

TEST(ManifestFolder, FromTheManifestAddress) {
  const std::filesystem::path cfg = "/opt/launcher";
  EXPECT_EQ(manifest_folder("https://x/y/m.json", cfg), cfg);
  EXPECT_EQ(manifest_folder("file:///srv/zelk/m.json", cfg), "/srv/zelk");
  EXPECT_EQ(manifest_folder("/srv/zelk/m.json", cfg), "/srv/zelk");
  EXPECT_EQ(manifest_folder("content/m.json", cfg), "/opt/launcher/content");
  // Without its first seven characters this is "content/m.json", a relative path, unlike the
  // three-slash form above.
  EXPECT_EQ(manifest_folder("file://content/m.json", cfg), "/opt/launcher/content");
  EXPECT_EQ(manifest_folder("m.json", cfg), cfg);
  // "/" is nothing but a root, so the configuration folder is used instead of a parent.
  EXPECT_EQ(manifest_folder("/", cfg), cfg);
  EXPECT_EQ(join_to_base(cfg, "/abs/x"), "/abs/x");
}

TEST(CheckNetworkSources, RefusesFileSourcesInANetworkManifest) {
  auto m = read_manifest(parse(kFull));
  ASSERT_TRUE(m);
  // Without this step the first refusal would be "./mods/a.jar", because `files` is visited before
  // `defaults`.
  resolve_manifest_urls(*m, "https://site.example/m.json");
  auto checked = check_network_sources(*m);
  ASSERT_FALSE(checked);
  // Two sources in the sample are unacceptable. `defaults` is visited before `vehicles`, so the
  // "file:" url is reported first.
  EXPECT_EQ(checked.error().text(),
            "Onveilige bron in manifest geweigerd: file:///srv/options.txt");

  // With the first offender gone, the walk reaches the vehicle. Resolution skipped its url because
  // of the "http" prefix, yet the check does not accept it as a network address.
  m->defaults.clear();
  checked = check_network_sources(*m);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "Onveilige bron in manifest geweigerd: httpdocs/car.zip");

  // What is left all points to https addresses, so the check passes.
  m->vehicles.clear();
  EXPECT_TRUE(check_network_sources(*m));
}

}  // namespace
}  // namespace install
