/*
 * Checks the titles made from jar names, the ids and list taken from manifest files, and the order
 * in which managed_mods looks for a manifest: cache, server, stored copy. The last test goes
 * through that order with a fake site by pointing one config at new addresses. Its steps build on
 * each other: the stored copy and the filled cache stay in place for the later ones, and a new
 * cache is used wherever a fetch has to happen.
 */
#include "launcher/src/modrinth/managed_mods.h"

#include <gtest/gtest.h>

#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/test_context.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace json = base::json;
using modrinth::ManagedMod;
using modrinth::ManagedMods;
using modrinth::test_support::FakeModSite;

// Each row shows one rule of the split. For "a--b_.jar" the pieces are "a", "", "b" and "", so the
// title has two blanks inside and one at the end. "mcpatcher.jar" and "3dskinlayers-fabric.jar"
// stop at their first piece and come back whole.
TEST(ManagedMods, TitleWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"sodium-fabric-0.5.8+mc1.20.1.jar", "Sodium Fabric"},
      {"fabric-api-0.92.0.jar", "Fabric Api"},
      {"iris_shaders-mc1.21.jar", "Iris Shaders"},
      {"voicechat-fabric-1.20.1-2.5.0.jar", "Voicechat Fabric"},
      {"mcpatcher.jar", "mcpatcher.jar"},
      {"3dskinlayers-fabric.jar", "3dskinlayers-fabric.jar"},
      {"modmenu.jar.jar", "Modmenu"},
      {"readme.txt", "Readme.txt"},
      {"a--b_.jar", "A  B "},
      {"-lead.jar", " Lead"},
      {"MCmod-x.jar", "MCmod X"},
      {"éclair-ß-übung-ǆ.jar", "Éclair SS Übung Ǆ"},
      // Capitals of more than one character.
      {"ﬁsh-ŉ-ΐx.jar", "FIsh ʼN \u0399\u0308\u0301x"},
      {".jar", ""},  // one empty piece is taken
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(modrinth::title_words(name), title) << name;
}

TEST(ManagedMods, FromManifestFiles) {
  install::Manifest m;
  auto file = [](std::string path, std::string url) {
    return install::ManifestFile{std::move(path), "", 0, std::move(url)};
  };
  // Two files share one id, which must appear once. "Mods/capital.jar" is not listed because of
  // its capital, yet still adds an id, an empty one, as nothing follows the marker. The readme's
  // address holds the marker twice, so its id ends before the second one, at "abc". The config
  // file has no marker and adds nothing.
  m.files = {
      file("mods/sodium.jar", "https://cdn.modrinth.com/data/AANobbMI/versions/x/sodium.jar"),
      file("mods/sub/iris.jar", "https://cdn.modrinth.com/data/YL57xq9U"),
      file("mods/mods/dup.jar", "https://cdn.modrinth.com/data/AANobbMI/other.jar"),
      file("Mods/capital.jar", "https://cdn.modrinth.com/data/"),
      file("mods/readme.txt", "https://cdn.modrinth.com/data/abccdn.modrinth.com/data/def"),
      file("config/x.json", "https://example.org/x.json"),
  };
  // Must leave no trace in the result: neither "DEFAULTS" among the ids nor "d.jar" in the list.
  m.defaults = {file("mods/d.jar", "https://cdn.modrinth.com/data/DEFAULTS/x.jar")};
  const ManagedMods got = modrinth::managed_mods_from(m);
  EXPECT_EQ(got.ids, (std::set<std::string>{"AANobbMI", "YL57xq9U", "", "abc"}));
  EXPECT_EQ(got.mods, (std::vector<ManagedMod>{{"sodium.jar", "Sodium"},
                                               {"sub/iris.jar", "Sub/iris"},
                                               {"dup.jar", "Dup"},
                                               {"readme.txt", "Readme.txt"}}));
}

TEST(ManagedMods, FetchedOnceThenCachedWithTheOfflineCopyAsFallback) {
  testkit::TempEnv env;
  FakeModSite server;
  const json::Value manifest = {
      {"version", "1"},
      {"minecraft", "1.21.1"},
      {"fabricLoader", "0.16"},
      {"files", json::Value::array({{{"path", "mods/a-1.0.jar"},
                                     {"sha1", ""},
                                     {"url", "https://cdn.modrinth.com/data/ID1/a.jar"}}})}};
  server.json("/manifest.json", manifest);
  http::Client client = *http::Client::create(modrinth::test_support::test_limits());
  config::LoadedConfig config{config::default_launcher_config(), env.root()};

  // No server, no cached copy: empty, and nothing is kept.
  config.values.manifest_url = "http://127.0.0.1:1/manifest.json";
  modrinth::ManagedModsCache cache;
  EXPECT_EQ(modrinth::managed_mods(client, config, cache), ManagedMods{});
  // If the empty value were kept, the next step would get it back instead of reading the stored
  // copy.
  EXPECT_FALSE(cache.get());

  // The cached copy serves when the server cannot be reached; it stays in
  // force after the server is back.
  testkit::write_text(paths::app_data_dir() / "manifest-cache.json",
                      R"({"version": "1", "minecraft": "1.21.1", "fabricLoader": "0.16",
                                    "files": [{"path": "mods/cached.jar", "sha1": "", "url": "x"}]})");
  // The address is still the unreachable one, so this call reads the stored copy and fills `cache`
  // with it.
  const ManagedMods cached = modrinth::managed_mods(client, config, cache);
  EXPECT_EQ(cached.mods, (std::vector<ManagedMod>{{"cached.jar", "Cached"}}));
  config.values.manifest_url = server.base() + "/manifest.json";
  // The address now works, but the cache is asked first; the empty request log below proves that
  // no fetch was made.
  EXPECT_EQ(modrinth::managed_mods(client, config, cache), cached);
  EXPECT_TRUE(server.seen().empty());

  // A fresh cache fetches from the server.
  modrinth::ManagedModsCache fresh;
  // The stored copy is still on disk, so getting "a-1.0.jar" rather than "cached.jar" shows that
  // the server goes before it.
  const ManagedMods fetched = modrinth::managed_mods(client, config, fresh);
  EXPECT_EQ(fetched.ids, std::set<std::string>{"ID1"});
  EXPECT_EQ(fetched.mods, (std::vector<ManagedMod>{{"a-1.0.jar", "A"}}));
  EXPECT_EQ(fresh.get(), fetched);

  // A manifest that does not read gives the empty value and is not kept.
  server.json("/bad.json", {{"files", "not a list"}});
  config.values.manifest_url = server.base() + "/bad.json";
  modrinth::ManagedModsCache bad;
  // The server did answer here, so the stored copy is not tried, and the result is empty rather
  // than "cached.jar".
  EXPECT_EQ(modrinth::managed_mods(client, config, bad), ManagedMods{});
  EXPECT_FALSE(bad.get());
}
