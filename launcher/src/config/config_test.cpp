/*
 * Checks how the launcher configuration is found, migrated, decoded, overridden by variables and
 * completed with derived addresses, and how a server address is chosen and split. The loading
 * tests plant launcher.json files or set variables, call the fixture's load(), then compare the
 * values, the base folder, the text left on disk and the log. A JSON object without
 * "configVersion": 2 is rewritten on disk by that load, so tests about something else carry the
 * key. Working folder and environment belong to the whole process, so these tests cannot run side
 * by side in one process.
 */
#include "launcher/src/config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/text/text.h"
#include "deployment.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using config::HostPort;
using config::LauncherConfig;
using config::ServerEntry;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

namespace {

const std::string kSite = deployment::kSiteBase;
const std::string kHost = deployment::kGameServerHost;
// Spelled out rather than taken from default_manifest_url(), so that a change of the path there
// makes the tests fail.
const std::string kDefaultManifest = kSite + "/launcher/client/tavenmoor-manifest.json";

// A variable that is missing from this list keeps the value it has in the shell running the tests,
// and can then change what load() returns. A new override has to be added here too.
const char* const kOverrides[] = {"TAVENMOOR_AUTH_MODE",       "TAVENMOOR_LINK_API",
                                  "TAVENMOOR_AZURE_CLIENT_ID", "TAVENMOOR_MANIFEST_URL",
                                  "TAVENMOOR_NEWS_URL",        "TAVENMOOR_COSMETICS_API",
                                  "TAVENMOOR_UPDATE_URL",      "TAVENMOOR_SERVER"};

// A temporary home, no TAVENMOOR_* variables, a working folder two levels
// down (so its parent is ours too) and an executable folder of its own.
class ConfigTest : public ::testing::Test {
 protected:
  // The old working folder is saved before the switch, because the third and fourth candidates are
  // looked up relative to the current folder and the tests must move into the temporary one.
  void SetUp() override {
    for (const char* name : kOverrides) env_.set(name, std::nullopt);
    fs::create_directories(cwd());
    fs::create_directories(exe());
    old_cwd_ = fs::current_path();
    fs::current_path(cwd());
  }
  // Runs before env_ is destroyed, so the process has already left the temporary tree by then.
  void TearDown() override { fs::current_path(old_cwd_); }

  fs::path cwd() const { return env_.root() / "werk/map"; }
  fs::path exe() const { return env_.root() / "programma"; }
  // Holds both the second launcher.json candidate and the log, so a test that plants a file here
  // and one that reads log() look in the same folder.
  fs::path data() const { return env_.data_home() / "ZELK RP"; }
  std::string log() const { return read_text(data() / "logs/launcher.log"); }

  // Passes the fixture's own folder, which keeps a launcher.json beside the real test program out
  // of the result.
  config::LoadedConfig load() { return config::load_launcher_config_from(exe()); }

  TempEnv env_;
  fs::path old_cwd_;
};

}  // namespace

// Pins every field when nothing is configured. The cosmetics and log addresses are expected filled
// in, on the site base, while the news and friends addresses stay empty.
TEST_F(ConfigTest, NoFileNoVariablesGivesDefaults) {
  const auto loaded = load();
  const LauncherConfig& c = loaded.values;
  // With no file used, the executable folder is the base for relative paths.
  EXPECT_EQ(loaded.base_dir, exe());
  EXPECT_EQ(c.auth_mode, "official-launcher");
  EXPECT_EQ(c.link_api_url, kSite);
  EXPECT_EQ(c.azure_client_id, deployment::kAzureClientId);
  EXPECT_EQ(c.manifest_url, kDefaultManifest);
  EXPECT_EQ(c.server_address, kHost);
  EXPECT_EQ(c.server_port, 25565);
  EXPECT_EQ(c.servers, (std::vector<ServerEntry>{{"ZELK RP", kHost + ":25565", false},
                                                 {"ZELK RP Dev", kHost + ":25566", true}}));
  EXPECT_EQ(c.news_url, "");
  EXPECT_EQ(c.cosmetics_api_url, kSite + "/api/launcher/cosmetics/player/{uuid}");
  EXPECT_EQ(c.friends_url, "");
  EXPECT_EQ(c.minecraft_version, "26.2");
  EXPECT_EQ(c.mod_policy, config::default_mod_policy());
  EXPECT_EQ(c.update_url, kSite + "/launcher/update/latest.json");
  EXPECT_EQ(c.support_url, deployment::kDiscordInvite);
  EXPECT_EQ(c.faq_url, kSite);
  EXPECT_EQ(c.privacy_url, kSite + "/privacy");
  EXPECT_EQ(c.terms_url, kSite + "/voorwaarden");
  EXPECT_EQ(c.log_upload_url, kSite + "/api/launcher/logs");
  EXPECT_EQ(c.discord_client_id, "VUL_IN_DISCORD_CLIENT_ID");
  EXPECT_FALSE(c.allow_official_launcher);
  EXPECT_EQ(log(), "");
}

// Each case also plants all the candidates that rank below the winner, so it proves the order and
// not just that a lone file is found. The newsUrl value is the tag that tells which file was read.
TEST_F(ConfigTest, CandidatesInOrder) {
  struct Case {
    const char* name;
    bool in_exe, in_data, in_cwd, in_parent;
    const char* winner;  // "exe", "data", "cwd", "parent"
  };
  const Case cases[] = {
      {"exe first", true, true, true, true, "exe"},
      {"then data", false, true, true, true, "data"},
      {"then working folder", false, false, true, true, "cwd"},
      {"then its parent", false, false, false, true, "parent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto put = [](const fs::path& file, const char* tag) {
      write_text(file, std::string("{\"configVersion\": 2, \"newsUrl\": \"") + tag + "\"}");
    };
    // The cases share one set of folders, so files of the previous case must go first. Removing a
    // file that does not exist is no error here.
    for (const fs::path& f : {exe() / "launcher.json", data() / "launcher.json",
                              cwd() / "launcher.json", cwd() / "../launcher.json"})
      fs::remove(f);
    if (c.in_exe) put(exe() / "launcher.json", "exe");
    if (c.in_data) put(data() / "launcher.json", "data");
    if (c.in_cwd) put(cwd() / "launcher.json", "cwd");
    if (c.in_parent) put(cwd() / "../launcher.json", "parent");

    const auto loaded = load();
    EXPECT_EQ(loaded.values.news_url, c.winner);
    const std::string w = c.winner;
    // The two relative candidates give relative bases: "" for the working folder and ".." for its
    // parent, not the full paths that cwd() would give.
    const fs::path base = w == "exe"    ? exe()
                          : w == "data" ? data()
                          : w == "cwd"  ? fs::path()
                                        : "..";
    EXPECT_EQ(loaded.base_dir, base);
  }
}

// One fault anywhere discards the whole file and the search goes on. The expected "data" shows
// that neither the readable part of the bad file nor the defaults were used.
TEST_F(ConfigTest, RejectedCandidateFallsThroughSilently) {
  // The port must be a JSON integer from 0 to 65535, so 65536, -1, "25565", 25565.0 and null all
  // fail. A server in array form needs two or three elements: ["x"] is too short and ["x", "h",
  // true, 1] too long. The last rows break the text itself: content after the object, a byte order
  // mark, a top level that is a string, and a byte that is not UTF-8.
  const char* bad[] = {
      R"({"configVersion": 2, "serverPort": 65536})",
      R"({"configVersion": 2, "serverPort": -1})",
      R"({"configVersion": 2, "serverPort": "25565"})",
      R"({"configVersion": 2, "serverPort": 25565.0})",
      R"({"configVersion": 2, "serverPort": null})",
      R"({"configVersion": 2, "newsUrl": "a", "newsUrl": "b"})",
      R"({"configVersion": 2, "newsUrl": null})",
      R"({"configVersion": 2, "servers": [{"name": "x"}]})",
      R"({"configVersion": 2, "servers": [["x"]]})",
      R"({"configVersion": 2, "servers": [["x", "h", true, 1]]})",
      R"({"configVersion": 2, "modPolicy": null})",
      R"({"configVersion": 2} [])",
      "\xEF\xBB\xBF{\"configVersion\": 2}",
      "\"tekst\"",
      "{\"configVersion\": 2, \"newsUrl\": \"\xff\"}",
  };
  write_text(data() / "launcher.json", R"({"configVersion": 2, "newsUrl": "data"})");
  for (const char* text : bad) {
    write_text(exe() / "launcher.json", text);
    const auto loaded = load();
    EXPECT_EQ(loaded.values.news_url, "data") << text;
    // A rejected file stays byte for byte as it was. These texts are either at version 2 already
    // or no valid JSON object, so the migration has nothing to write.
    EXPECT_EQ(read_text(exe() / "launcher.json"), text);
  }
  EXPECT_EQ(log(), "");
}

// What can never be read as a configuration is passed over as a missing
// file is, at once, and the next candidate counts.
TEST_F(ConfigTest, UnreadableCandidateIsPassedOver) {
  const testkit::Canaries canaries(env_.root() / "outside", 10);
  write_text(data() / "launcher.json", R"({"configVersion": 2, "newsUrl": "data"})");
  for (testkit::Hostile kind : testkit::kEveryUnreadable) {
    SCOPED_TRACE(testkit::name_of(kind));
    // An entry made for one kind need not be a plain file, and remove_all also clears a folder
    // with contents.
    fs::remove_all(exe() / "launcher.json");
    testkit::make_hostile(exe() / "launcher.json", kind, canaries);
    testkit::run_bounded([&] { EXPECT_EQ(load().values.news_url, "data"); });
    // Looks at the entry again after the load: being passed over must not change it.
    EXPECT_TRUE(testkit::hostile_intact(exe() / "launcher.json", kind, canaries));
  }
}

// Calls the decoder directly, so migration, variables and derived addresses play no part in these
// results.
TEST_F(ConfigTest, ReaderAcceptsArrayFormsAndUnknownKeys) {
  // Unknown keys are skipped both at the top and inside a server. Array and object servers may be
  // mixed in one list, an object's key order is free, and a missing whitelist means false. Port 0
  // is the lowest value accepted.
  auto c = config::read_launcher_config(
      R"({"onbekend": {"a": [null]}, "serverPort": 0, "servers": [["A", "a:1"], ["B", "b", true],
          {"address": "c", "name": "C", "x": 1}], "allowOfficialLauncher": true})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->server_port, 0);
  EXPECT_EQ(c->servers,
            (std::vector<ServerEntry>{{"A", "a:1", false}, {"B", "b", true}, {"C", "c", false}}));
  EXPECT_TRUE(c->allow_official_launcher);

  // Elements are matched by position: the first three are auth_mode, link_api_url and
  // azure_client_id, and the fields after them keep their defaults. Reordering the struct would
  // change what this text means.
  auto a = config::read_launcher_config(R"(["own-azure", "https://l.example", "id"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->link_api_url, "https://l.example");
  EXPECT_EQ(a->azure_client_id, "id");
  EXPECT_EQ(a->minecraft_version, "26.2");

  // LauncherConfig has 20 fields, so 21 elements is one more than there are places. The elements
  // are all strings, also at the sixth place, where serverPort stands.
  std::string twenty_one = "[";
  for (int i = 0; i < 21; ++i) twenty_one += i ? ",\"x\"" : "\"x\"";
  EXPECT_FALSE(config::read_launcher_config(twenty_one + "]"));
}

TEST_F(ConfigTest, EmptyObjectIsMigratedOnceBesideTheExecutable) {
  write_text(exe() / "launcher.json", "{}");
  const auto loaded = load();
  // Only the version is added. Defaults are not written into the file, so later changes to the
  // built-in values still reach this installation.
  EXPECT_EQ(read_text(exe() / "launcher.json"), "{\n  \"configVersion\": 2\n}");
  EXPECT_EQ(loaded.base_dir, exe());
  EXPECT_EQ(loaded.values.servers, config::default_servers());

  // The second load finds version 2 and must leave the file alone; an equal write time shows that
  // it was not written again.
  const auto before = fs::last_write_time(exe() / "launcher.json");
  load();
  EXPECT_EQ(fs::last_write_time(exe() / "launcher.json"), before);
}

TEST_F(ConfigTest, OldFileFixUps) {
  write_text(exe() / "launcher.json", R"({
    "linkApiUrl": "http://localhost:8780/",
    "manifestUrl": "http://127.0.0.1:8780/launcher/client/m.json",
    "updateUrl": "HTTP://localhost:8780/x",
    "serverAddress": " localhost ",
    "servers": [
      {"name": "TavenMoor Bouwserver", "address": "localhost:25565"},
      {"name": "TavenMoor Testserver", "address": " localhost:25567 ", "whitelist": true},
      "geen object",
      {"name": "TavenMoor", "address": "localhost:25565"},
      {"name": "TavenMoorX", "address": "LOCALHOST:25565"}
    ]
  })");
  const auto loaded = load();
  // Keys come out in byte order, where capitals sort before small letters: "serverAddress"
  // precedes "servers" because "A" is less than "s". Array elements keep their order.
  const std::string expected =
      "{\n"
      "  \"configVersion\": 2,\n"
      "  \"linkApiUrl\": \"" +
      kSite +
      "/\",\n"
      "  \"manifestUrl\": \"" +
      kSite +
      "/launcher/client/m.json\",\n"
      "  \"serverAddress\": \"" +
      kHost +
      "\",\n"
      "  \"servers\": [\n"
      "    {\n"
      "      \"address\": \"" +
      kHost +
      ":25566\",\n"
      "      \"name\": \"ZELK RP Dev\",\n"
      "      \"whitelist\": true\n"
      "    },\n"
      "    \"geen object\",\n"
      "    {\n"
      "      \"address\": \"" +
      kHost +
      ":25565\",\n"
      "      \"name\": \"ZELK RP\"\n"
      "    },\n"
      "    {\n"
      "      \"address\": \"LOCALHOST:25565\",\n"
      "      \"name\": \"ZELKX\"\n"
      "    }\n"
      "  ],\n"
      "  \"updateUrl\": \"HTTP://localhost:8780/x\"\n"
      "}";
  EXPECT_EQ(read_text(exe() / "launcher.json"), expected);
  // The rewritten file holds a non-object server, so it is rejected: defaults.
  EXPECT_EQ(loaded.values.servers, config::default_servers());
  // Says nothing about acceptance: the executable folder is also the base when no file is used.
  EXPECT_EQ(loaded.base_dir, exe());
}

// Here the migrated list decodes, so the loaded values come from the rewritten file: of two old
// entries one is dropped and the other returns with its new name and port.
TEST_F(ConfigTest, OldServerListsAfterMigration) {
  write_text(exe() / "launcher.json", R"({"servers": [
      {"name": "TavenMoor Bouwserver", "address": "localhost:25565"},
      {"name": "TavenMoor Testserver", "address": "localhost:25567", "whitelist": true}]})");
  EXPECT_EQ(load().values.servers,
            (std::vector<ServerEntry>{{"ZELK RP Dev", kHost + ":25566", true}}));
  EXPECT_EQ(read_text(exe() / "launcher.json"),
            "{\n  \"configVersion\": 2,\n  \"servers\": [\n    {\n      \"address\": \"" + kHost +
                ":25566\",\n      \"name\": \"ZELK RP Dev\",\n      \"whitelist\": true\n    }\n"
                "  ]\n}");

  write_text(exe() / "launcher.json",
             R"({"servers": [{"name": "TavenMoor Bouwserver", "address": "x"}]})");
  // Dropping the only entry leaves an empty list on disk, and an empty list loads as the built-in
  // servers.
  EXPECT_EQ(load().values.servers, config::default_servers());
  EXPECT_EQ(read_text(exe() / "launcher.json"), "{\n  \"configVersion\": 2,\n  \"servers\": []\n}");
}

// The log and cosmetics addresses are built from linkApiUrl when they are not given.
TEST_F(ConfigTest, DerivedAddresses) {
  struct Case {
    const char* file;
    std::string log_upload, cosmetics;
  };
  const Case cases[] = {
      {R"({"configVersion": 2, "linkApiUrl": "https://l.example//", "logUploadUrl": " "})",
       "https://l.example/api/launcher/logs",
       "https://l.example/api/launcher/cosmetics/player/{uuid}"},
      {R"({"configVersion": 2, "linkApiUrl": "  ", "logUploadUrl": ""})", "", ""},
      {R"({"configVersion": 2, "logUploadUrl": "https://u", "cosmeticsApiUrl": "https://c"})",
       "https://u", "https://c"},
      {R"({"linkApiUrl": "http://localhost:8780/"})", kSite + "/api/launcher/logs",
       kSite + "/api/launcher/cosmetics/player/{uuid}"},
  };
  for (const auto& c : cases) {
    write_text(exe() / "launcher.json", c.file);
    const auto cfg = load().values;
    EXPECT_EQ(cfg.log_upload_url, c.log_upload) << c.file;
    EXPECT_EQ(cfg.cosmetics_api_url, c.cosmetics) << c.file;
  }
  // The derivations use the overridden linkApiUrl.
  env_.set("TAVENMOOR_LINK_API", "https://env.example/");
  // From the file alone both addresses would be empty, as in the second case above, so the results
  // can only come from the variable.
  write_text(exe() / "launcher.json", R"({"configVersion": 2, "linkApiUrl": ""})");
  const auto cfg = load().values;
  // The slash is cut only for the derived addresses; the field itself keeps it.
  EXPECT_EQ(cfg.link_api_url, "https://env.example/");
  EXPECT_EQ(cfg.log_upload_url, "https://env.example/api/launcher/logs");
  EXPECT_EQ(cfg.cosmetics_api_url, "https://env.example/api/launcher/cosmetics/player/{uuid}");
}

TEST_F(ConfigTest, AuthMode) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* env;   // nullptr: unset
    const char* expected;
  };
  // The value is trimmed but compared with case, and anything unknown becomes "official-launcher".
  // An array file does not switch the mode when loaded: ["own-azure"] alone still gives
  // "official-launcher", and it takes the variable to get "own-azure".
  const Case cases[] = {
      {R"({"configVersion": 2, "authMode": " own-azure "})", nullptr, "own-azure"},
      {R"({"configVersion": 2, "authMode": "OWN-AZURE"})", nullptr, "official-launcher"},
      {R"({"configVersion": 2, "authMode": "iets"})", nullptr, "official-launcher"},
      {R"(["own-azure"])", nullptr, "official-launcher"},
      {R"(["own-azure"])", "own-azure", "own-azure"},
      {R"(["own-azure"])", "   ", "official-launcher"},  // blank: not applied
      {nullptr, " own-azure ", "own-azure"},
      {R"({"configVersion": 2, "authMode": "own-azure"})", "official-launcher",
       "official-launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "-") + " / " + (c.env ? c.env : "-"));
    fs::remove(exe() / "launcher.json");
    if (c.file) write_text(exe() / "launcher.json", c.file);
    // An empty optional unsets the variable, so the value of the previous case does not carry
    // over.
    env_.set("TAVENMOOR_AUTH_MODE", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(load().values.auth_mode, c.expected);
  }
}

TEST_F(ConfigTest, EnvironmentOverrides) {
  write_text(exe() / "launcher.json",
             R"({"configVersion": 2, "serverAddress": "bestand", "serverPort": 1000})");
  env_.set("TAVENMOOR_AZURE_CLIENT_ID", " id-met-spaties ");
  env_.set("TAVENMOOR_MANIFEST_URL", "https://m.example/m.json");
  env_.set("TAVENMOOR_NEWS_URL", "https://n.example");
  env_.set("TAVENMOOR_COSMETICS_API", "https://c.example/{uuid}");
  env_.set("TAVENMOOR_UPDATE_URL", "https://u.example/latest.json");
  env_.set("TAVENMOOR_LINK_API", "\xff\xfe");  // not valid Unicode: ignored
  auto c = load().values;
  EXPECT_EQ(c.azure_client_id, " id-met-spaties ");  // applied untrimmed
  EXPECT_EQ(c.manifest_url, "https://m.example/m.json");
  EXPECT_EQ(c.news_url, "https://n.example");
  EXPECT_EQ(c.cosmetics_api_url, "https://c.example/{uuid}");
  EXPECT_EQ(c.update_url, "https://u.example/latest.json");
  // With the unusable variable ignored and no linkApiUrl in the file, the default remains.
  EXPECT_EQ(c.link_api_url, kSite);

  struct Server {
    const char* value;
    std::string address;
    uint16_t port;
  };
  // The text is split at its last colon only when a valid port follows: " a:b:1" gives " a:b" and
  // 1. Otherwise all of it becomes the address and the port stays the file's 1000, not 25565.
  // Unlike split_host_port, nothing is trimmed, so "spel.example:25570 " has no valid port. A
  // blank value leaves the file's address in place too.
  const Server servers[] = {
      {"spel.example:25570", "spel.example", 25570},
      {"spel.example:+7", "spel.example", 7},
      {"spel.example:65536", "spel.example:65536", 1000},
      {"spel.example:25570 ", "spel.example:25570 ", 1000},
      {"spel.example:-1", "spel.example:-1", 1000},
      {"spel.example:", "spel.example:", 1000},
      {"spel.example", "spel.example", 1000},
      {":0", "", 0},
      {" a:b:1", " a:b", 1},
      {"  ", "bestand", 1000},
  };
  for (const auto& s : servers) {
    env_.set("TAVENMOOR_SERVER", s.value);
    c = load().values;
    EXPECT_EQ(c.server_address, s.address) << s.value;
    EXPECT_EQ(c.server_port, s.port) << s.value;
  }
}

// A local manifest is looked for under the base folder first, then beside the executable; if both
// fail, the default address is used and one line is logged.
TEST_F(ConfigTest, ManifestResolution) {
  struct Case {
    const char* name;
    std::string manifest;
    bool in_cwd, in_exe;
    std::string expected;  // "<exe>" stands for the executable folder + the file
    bool logged;
  };
  const std::string local = "file://manifest.json";
  const Case cases[] = {
      {"relative, in the working folder", local, true, true, "manifest.json", false},
      {"relative, beside the executable", local, false, true, "<exe>", false},
      {"relative, nowhere", local, false, false, kDefaultManifest, true},
      {"upper-case scheme is a path", "HTTPS://x.example/m.json", false, false, kDefaultManifest,
       true},
      {"blank", "   ", false, false, kDefaultManifest, false},
      {"web address untouched", " https://x.example/m.json ", false, false,
       " https://x.example/m.json ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cwd() / "manifest.json");
    fs::remove(exe() / "manifest.json");
    // Each case must see only its own log line.
    fs::remove(data() / "logs/launcher.log");
    if (c.in_cwd) write_text(cwd() / "manifest.json", "{}");
    if (c.in_exe) write_text(exe() / "manifest.json", "{}");
    // launcher.json only in the working folder: its base folder is "".
    write_text(cwd() / "launcher.json",
               "{\"configVersion\": 2, \"manifestUrl\": \"" + c.manifest + "\"}");
    const auto loaded = load();
    EXPECT_EQ(loaded.base_dir, fs::path());
    const std::string expected =
        c.expected == "<exe>" ? (exe() / "manifest.json").string() : c.expected;
    EXPECT_EQ(loaded.values.manifest_url, expected);
    const std::string line = "manifest " + std::string(base::trim(c.manifest)) +
                             " niet gevonden; terug naar " + kDefaultManifest + "\n";
    if (c.logged) {
      EXPECT_TRUE(log().ends_with("] " + line)) << log();
    } else {
      EXPECT_EQ(log(), "");
    }
  }
  fs::remove(cwd() / "launcher.json");

  // An absolute path that exists, and the file found through the parent's base folder.
  write_text(env_.root() / "abs/m.json", "{}");
  env_.set("TAVENMOOR_MANIFEST_URL", (env_.root() / "abs/m.json").string());
  EXPECT_EQ(load().values.manifest_url, (env_.root() / "abs/m.json").string());
  write_text(cwd() / "../launcher.json", R"({"configVersion": 2})");
  write_text(cwd() / "../m2.json", "{}");
  env_.set("TAVENMOOR_MANIFEST_URL", "file://m2.json");
  // The base is now "..", so the result is relative and valid only while the working folder stays
  // the same.
  EXPECT_EQ(load().values.manifest_url, "../m2.json");
}

TEST_F(ConfigTest, SelectedServer) {
  LauncherConfig cfg = config::default_launcher_config();
  cfg.servers = {{"Een", "een.example", false}, {"Twee", "Twee.Example:25570", true}};
  struct Case {
    const char* setting;
    HostPort expected;
  };
  // A match ignores case but returns the entry's own spelling. The setting is not trimmed: with a
  // trailing space it matches nothing and the first entry is taken, whose missing port becomes
  // 25565.
  const Case cases[] = {
      {"twee.EXAMPLE:25570", {"Twee.Example", 25570}},
      {"twee.example:25570 ", {"een.example", 25565}},
      {"elders:1", {"een.example", 25565}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::selected_server(cfg, c.setting), c.expected) << c.setting;
  }
  // With no servers in the list, the separate address and port fields decide.
  cfg.servers.clear();
  cfg.server_address = "los";
  cfg.server_port = 1234;
  EXPECT_EQ(config::selected_server(cfg, "los"), (HostPort{"los", 1234}));
}

TEST(SplitHostPort, Table) {
  struct Case {
    const char* text;
    HostPort expected;
  };
  // When the port is not valid, the colon and what follows stay in the host: "spel.example:65536"
  // comes back whole with 25565. Splitting at the last colon keeps "[::1]" together, brackets
  // included. "007" is read as decimal 7, and a "+" needs digits after it. The last row shows that
  // trimming also takes Unicode spaces.
  const Case cases[] = {
      {"  spel.example:+25565  ", {"spel.example", 25565}},
      {"spel.example", {"spel.example", 25565}},
      {"spel.example:", {"spel.example:", 25565}},
      {":25566", {"", 25566}},
      {"[::1]:25570", {"[::1]", 25570}},
      {"spel.example:65535", {"spel.example", 65535}},
      {"spel.example:65536", {"spel.example:65536", 25565}},
      {"spel.example:+", {"spel.example:+", 25565}},
      {"spel.example:-5", {"spel.example:-5", 25565}},
      {"spel.example:2 5", {"spel.example:2 5", 25565}},
      {"spel.example:007", {"spel.example", 7}},
      {"\u3000a:1\u00a0", {"a", 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(config::split_host_port(c.text), c.expected) << c.text;
}

// The parent's file is rewritten where it was found, not copied to the executable or data folder.
TEST_F(ConfigTest, RelativeCandidatesAreMigratedInPlace) {
  write_text(cwd() / "../launcher.json", "{\"newsUrl\": \"ouder\"}");
  const auto loaded = load();
  EXPECT_EQ(loaded.base_dir, fs::path(".."));
  EXPECT_EQ(loaded.values.news_url, "ouder");
  EXPECT_EQ(read_text(cwd() / "../launcher.json"),
            "{\n  \"configVersion\": 2,\n  \"newsUrl\": \"ouder\"\n}");
  // No stray temporary files are left beside it.
  int files = 0;
  // This folder holds the working folder and launcher.json, and only regular files are counted, so
  // a leftover from writing would make it 2.
  for (const auto& e : fs::directory_iterator(cwd().parent_path()))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}
