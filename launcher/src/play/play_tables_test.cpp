// The play flow's cases, row by row, on the synthetic game of the fake
// services. Most rows run in official mode (nothing to start) or stop at an
// unreachable manifest, so that only the rows about the start itself run a
// real JVM.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/src/install/sources.h"
#include "launcher/src/play/fake_game_test_support.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "launcher/src/signin/ms/refresh.h"

namespace play {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::eventually;
using testkit::read_text;
using testkit::write_text;
using namespace test_support;

// Runs the play flow and the background pass against fake services and compares what they leave
// behind: the result, the app's event payloads, the launcher log and files in the game folder. A
// fixture lives for a whole test, so payloads add up over its rows; checks count from a number
// taken before the call or look at the last payload. Rows also share settings, manifest and
// folders, so each sets again what it depends on. Games run as separate processes, which is why
// tests that start one poll the running flag or a file. The last test needs no fixture and
// compares JSON text.
constexpr std::string_view kUnreachable = "http://127.0.0.1:1/manifest.json";
// Stops at the opening bracket because the flow puts the reason after it, so errors are compared
// by their start. SessionCheckAndRefresh also uses it to tell rows that got past the session from
// rows that ended there.
constexpr std::string_view kOfflineText = "De ZELK-bestanden zijn niet te downloaden (";

class PlayTables : public FakeGame {};

// Every row ends in an error, and which error it is shows how far the flow came. The limit for
// renewing is inclusive: a session with 121 s left is used as it is, one with 120 s left costs one
// token request. After renewal the stored token is "mc-at", not the "ms-at" from the token reply.
TEST_F(PlayTables, SessionCheckAndRefresh) {
  struct Row {
    std::string name;
    std::uint64_t expires_at;
    std::string client_id;
    int token_status;
    std::string token_body;
    std::string error_start;  // how the flow ends
    std::size_t token_requests;
    std::string access_token_after;  // of the stored session; empty: signed out
  };
  const std::string kSessionEnds = std::string(signin::ms::kSessionExpiredText);
  const std::string kUnavailable = std::string(signin::ms::kMicrosoftUnavailableText);
  const std::string kNoClientId = std::string(signin::ms::kNoClientIdText);
  const std::string kGood =
      R"({"access_token":"ms-at","refresh_token":"rt-new","expires_in":3600})";
  // The rows that get past the session stop at the unreachable manifest.
  const std::vector<Row> rows = {
      {"121 s left: used as it is", kNow + 121, "client-1", 200, kGood, std::string(kOfflineText),
       0, "old-at"},
      {"120 s left: renewed", kNow + 120, "client-1", 200, kGood, std::string(kOfflineText), 1,
       "mc-at"},
      {"invalid_grant: signed out", 1, "client-1", 400, R"({"error":"invalid_grant"})",
       kSessionEnds, 1, ""},
      {"temporarily_unavailable: kept", 1, "client-1", 400,
       R"({"error":"temporarily_unavailable"})", kUnavailable, 1, "old-at"},
      // Without a usable client id the build cannot sign in: it says so,
      // and the session is not looked at.
      {"blank client id", 1, "   ", 200, kGood, kNoClientId, 0, "old-at"},
      {"placeholder client id", 1, "VUL_IN_AZURE_CLIENT_ID", 200, kGood, kNoClientId, 0, "old-at"},
  };
  loaded.values.manifest_url = kUnreachable;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row, so that the number of token requests counted below belongs to this row
    // alone.
    services.reset();
    services.set("token", row.token_status, row.token_body);
    // Stored again for each row, because an earlier one may have renewed the session or, after
    // invalid_grant, removed it.
    store_session(row.expires_at);
    loaded.values.azure_client_id = row.client_id;
    auto flow = make_env();
    const auto events_before = app->payloads("install-progress").size();

    auto result = run_play_flow(flow, job);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text().starts_with(row.error_start)) << result.error();
    EXPECT_EQ(services.seen("token").size(), row.token_requests);
    auto session = auth::load_session(store);
    // A missing session is compared as an empty token, which is how a row states that the player
    // was signed out.
    EXPECT_EQ(session ? session->access_token : "", row.access_token_after);
    if (row.error_start != kOfflineText) {
      // Ended before the install lock: no manifest asked for.
      for (auto i = events_before; i < stages().size(); ++i) EXPECT_NE(stages()[i], "manifest");
    }
  }
}

// The cache stands in for a server that cannot be reached, not for a manifest path that does not
// exist: the last row has a cache and still fails, without being reported as offline.
TEST_F(PlayTables, ManifestSources) {
  official_mode();
  struct Row {
    std::string name;
    std::string manifest_url;  // "" the fake server's
    bool cached;               // a manifest-cache.json from an earlier run
    std::string error_start;   // "" the flow succeeds
    bool offline_event;
    bool content_step;
  };
  const fs::path missing = env.root() / "nowhere/manifest.json";
  const std::vector<Row> rows = {
      {"online", "", true, "", false, true},
      {"unreachable with a cache", std::string(kUnreachable), true, "", true, false},
      {"unreachable without a cache", std::string(kUnreachable), false, std::string(kOfflineText),
       true, false},
      {"missing file, cache or not", missing.string(), true, "Het manifest staat niet op deze pc (",
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The game folder, log and cache of the previous row must go first. Otherwise the online row's
    // jar would still be there when the offline row checks that no content was installed.
    fs::remove_all(game_dir);
    fs::remove(paths::logs_dir() / "launcher.log");
    fs::remove(paths::app_data_dir() / "manifest-cache.json");
    if (row.cached) install::save_manifest_cache(manifest);
    // The fake server's address is only known at run time, so an empty url in the row stands for
    // it.
    loaded.values.manifest_url =
        row.manifest_url.empty() ? files.url("/manifest.json") : row.manifest_url;
    auto flow = make_env();
    const auto offline_events = app->payloads("server-offline").size();

    auto result = run_play_flow(flow, job);
    if (row.error_start.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().text().starts_with(row.error_start)) << result.error();
    }
    auto events = app->payloads("server-offline");
    // Each run reports its offline state exactly once, also when it was online and also when the
    // flow fails afterwards.
    ASSERT_EQ(events.size(), offline_events + 1);
    EXPECT_EQ(events.back(), row.offline_event);
    EXPECT_EQ(fs::exists(game_dir / "mods/zelk-core.jar"), row.content_step);
    const auto log = launcher_log();
    // Being offline is not enough for these log lines. Without a cache the flow reports offline
    // too, but ends before it could skip anything, so the skip text must be absent there.
    if (row.offline_event && row.error_start.empty()) {
      EXPECT_THAT(log, HasSubstr("manifest niet bereikbaar ("));
      EXPECT_THAT(log, HasSubstr("; offline verder met laatst bekende manifest"));
      EXPECT_THAT(log, HasSubstr(std::string(kOfflineSkipLogText)));
    } else {
      EXPECT_THAT(log, Not(HasSubstr(std::string(kOfflineSkipLogText))));
    }
  }
}

// The default port 25565 is dropped from server.address but kept in the servers list. The "\n" at
// the end of each expected line matters: without it "server.address=play.zelk.test" would also
// match a line that still carries a port.
TEST_F(PlayTables, ClientPropertiesServers) {
  official_mode();
  struct Row {
    std::string name;
    std::vector<config::ServerEntry> servers;
    std::string chosen;  // the settings' server
    std::vector<std::string> lines;
  };
  // In the servers list "|" separates name from address and ";" separates entries, so neither may
  // survive inside a name: "Zelk|Stad;Noord" becomes "Zelk Stad Noord". The chosen server is
  // matched without regard to case, "B.ZELK.TEST" finding b.zelk.test, and is written as the list
  // spells it. An entry whose third field is true also appears in servers.whitelist.
  const std::vector<Row> rows = {
      {"port 25565 is left out",
       {{"Zelk", "play.zelk.test:25565", false}},
       "play.zelk.test:25565",
       {"server.address=play.zelk.test\n", "servers=Zelk|play.zelk.test:25565\n",
        "servers.whitelist=\n"}},
      {"port 25566 is written",
       {{"Zelk", "play.zelk.test:25566", false}},
       "play.zelk.test:25566",
       {"server.address=play.zelk.test:25566\n"}},
      {"| and ; in a name become spaces, the address stays",
       {{"Zelk|Stad;Noord", "a.zelk.test:25566", true}, {"Twee", "b.zelk.test", false}},
       "B.ZELK.TEST",
       {"server.address=b.zelk.test\n",
        "servers=Zelk Stad Noord|a.zelk.test:25566;Twee|b.zelk.test\n",
        "servers.whitelist=a.zelk.test:25566\n", "launcher.api=\n", "launcher.token=\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    loaded.values.servers = row.servers;
    change_settings([&](settings_file::Settings& s) { s.server = row.chosen; });
    auto flow = make_env();
    auto result = run_play_flow(flow, job);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto props = client_properties();
    for (const auto& line : row.lines) EXPECT_THAT(props, HasSubstr(line));
    // Compares all permission bits, so the file must be exactly 0600: any right for group or
    // others fails the row.
    EXPECT_EQ(
        fs::status(game_dir / "config/tavenmoor-client.properties").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(PlayTables, UnreadableClientPropertiesAreKeptAside) {
  official_mode();
  const fs::path file = game_dir / "config/tavenmoor-client.properties";
  // The byte 0xff never occurs in UTF-8, so this file cannot be read as text, although its first
  // line looks fine. upsert_properties refuses such a file and leaves it unchanged. The old bytes
  // must therefore end up whole in the .bad file, and the new file gets the tier "laag" instead of
  // taking over "hoog".
  write_text(file, "quality.tier=hoog\n\xff\xfe not text\n");
  auto flow = make_env();
  auto result = run_play_flow(flow, job);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_text(fs::path(file.string() + ".bad")), "quality.tier=hoog\n\xff\xfe not text\n");
  EXPECT_THAT(client_properties(), HasSubstr("quality.tier=laag\n"));
  EXPECT_THAT(launcher_log(), HasSubstr("tavenmoor-client.properties.bad"));
}

TEST_F(PlayTables, ServerPackInOptions) {
  official_mode();
  manifest["resourcePacks"]["laag"] =
      served_file("resourcepacks/rattlemoor-pack-laag.zip", "pack bytes");
  struct Row {
    std::string name;
    bool bundles;
    std::string resource_packs;  // the line afterwards
  };
  const std::vector<Row> rows = {
      {"content bundles strip the server pack", true, R"(resourcePacks:["vanilla"])"},
      {"without bundles the tier's pack is switched on", false,
       R"(resourcePacks:["vanilla","file/rattlemoor-pack-laag.zip"])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Emptied for each row, so that the bundle added by the first row does not reach the second,
    // which is about having none.
    manifest["contentBundles"] = Value::array();
    if (row.bundles) {
      Value bundle = served_file("resourcepacks/zelk-bundle-laag.zip", "bundle bytes");
      bundle["tier"] = "laag";
      manifest["contentBundles"].push_back(bundle);
    }
    // The manifest has to be served again after every change; the flow reads the served copy, not
    // this object.
    serve_manifest();
    // Both rows begin with the server pack already in the list. The first must take it out, the
    // second must end with it listed once, and the unrelated lang line must survive either way.
    write_text(game_dir / "options.txt",
               "lang:nl_nl\nresourcePacks:[\"vanilla\",\"file/rattlemoor-pack-laag.zip\"]\n");
    auto flow = make_env();
    auto result = run_play_flow(flow, job);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto options = read_text(game_dir / "options.txt");
    EXPECT_THAT(options, HasSubstr(row.resource_packs + "\n"));
    EXPECT_THAT(options, HasSubstr("lang:nl_nl\n"));
  }
}

TEST_F(PlayTables, BackgroundPassOfflineWithCache) {
  official_mode();
  install::save_manifest_cache(manifest);
  loaded.values.manifest_url = kUnreachable;
  auto flow = make_env();
  run_prefetch(flow);
  // With a cached manifest the pass ends as ready at 100, even though it fetched no content: being
  // offline is no error here.
  EXPECT_EQ(prefetch.get(),
            (install::PrefetchStatus{events::PrefetchState::ready, 100, "Klaar om te spelen"}));
  EXPECT_EQ(app->payloads("server-offline").back(), true);
  EXPECT_FALSE(fs::exists(game_dir / "mods/zelk-core.jar"));
  EXPECT_THAT(launcher_log(), HasSubstr(std::string(kOfflineSkipLogText)));
  // The pass has to give the install lock back before it returns, or a later start could not take
  // it. The test then releases its own hold.
  EXPECT_TRUE(install_lock.try_lock());
  install_lock.unlock();
}

TEST_F(PlayTables, BackgroundPassTakesJavaPathAsItIs) {
  // A Java that answers the version test, and notes each time it is asked.
  const fs::path marker = env.root() / "java-asked";
  // The version goes to stderr, where a real `java -version` prints it too. The marker file
  // appears as soon as this program is run at all.
  write_script(env.root() / "jdk/bin/java",
               "echo asked >> '" + marker.string() + "'\necho 'openjdk version \"17.0.9\"' >&2\n");
  env.set("JAVA_HOME", (env.root() / "jdk").string());
  // A day ahead is far beyond the 120 s limit, so the session is used without a renewal.
  store_session(kNow + 86400);
  struct Row {
    std::string name;
    std::string java_path;
    bool searched;
  };
  // A path that does not exist still gives a ready state, because this pass does not test a chosen
  // path. With an empty path the search finds the script through JAVA_HOME.
  const std::vector<Row> rows = {
      {"javaPath set, even to nothing: no search", "/nonexistent/java", false},
      {"javaPath empty: searched", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(marker);
    change_settings([&](settings_file::Settings& s) { s.java_path = row.java_path; });
    auto flow = make_env();
    run_prefetch(flow);
    EXPECT_EQ(prefetch.get().state, events::PrefetchState::ready) << prefetch.get().label;
    EXPECT_EQ(fs::exists(marker), row.searched);
    EXPECT_TRUE(fs::exists(game_dir / "versions" / kVersion / (kVersion + ".jar")));
    // Neither row may download a Java: the first has a path set, the second finds one that answers
    // 17.0.9.
    EXPECT_FALSE(fetched_under("/java"));
  }
}

// A game that ends within its first second without success never counts as
// started: the player hears it, and the launcher log holds the start log's
// last lines. One that ends well does count.
TEST_F(PlayTables, GameThatDiesAtOnceIsNoStart) {
  store_session(kNow + 86400);
  const fs::path java = env.root() / "jdk/bin/java";
  const fs::path seen = env.root() / "argument-file";
  struct Row {
    std::string name;
    std::string ending;
    std::string error;  // empty: a start
  };
  // `kill -9 $$` makes the shell end itself by a signal, which is reported as "signaal 9" rather
  // than as an exit code. The row that counts as a start comes last, because the others expect
  // that no game state has been reported in the whole test so far.
  const std::vector<Row> rows = {
      {"exit status", "exit 1",
       "Het spel stopte meteen na het starten (afsluitcode 1). Kijk in laatste-start.log in de "
       "ZELK-map."},
      {"signal", "kill -9 $$",
       "Het spel stopte meteen na het starten (signaal 9). Kijk in laatste-start.log in de "
       "ZELK-map."},
      {"ended well", "exit 0", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The loop leaves the last argument in `last`, and `${last#@}` strips its leading "@":
    // "@/x/args" is noted as "/x/args". One message goes to stderr and one to stdout, so that the
    // checks below cover both streams of the game.
    write_script(java, "for a; do last=\"$a\"; done\necho \"${last#@}\" > '" + seen.string() +
                           "'\necho 'Invalid maximum heap size: -Xmx0M' >&2\n"
                           "echo 'Error: Could not create the Java Virtual Machine.'\n" +
                           row.ending + "\n");
    change_settings([&](settings_file::Settings& s) { s.java_path = java.string(); });
    auto flow = make_env();
    auto result = play(flow, job);
    if (row.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      ASSERT_TRUE(eventually([this] { return !shared.game.running.load(); }));
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), row.error);
    EXPECT_FALSE(shared.game.running.load());
    EXPECT_TRUE(app->payloads("game-state").empty());
    EXPECT_EQ(app->payloads("install-progress").back()["label"], "Fout: " + row.error);
    EXPECT_THAT(launcher_log(), HasSubstr("Invalid maximum heap size: -Xmx0M"));
    EXPECT_THAT(launcher_log(), HasSubstr("Could not create the Java Virtual Machine."));
    // Takes the first line of the noted path, without the newline that echo added. The argument
    // file must be gone after a failed start as well.
    const std::string argument_file = read_text(seen).substr(0, read_text(seen).find('\n'));
    ASSERT_FALSE(argument_file.empty());
    EXPECT_FALSE(fs::exists(argument_file));
  }
}

// The kept version of a Java holds only while the game it starts runs: a
// version manager's shim stays the same program while the Java it leads to
// changes, and an old one cannot read the argument file. Once a start with
// it ends at once, the next start asks it again and takes a Java that fits.
TEST_F(PlayTables, JavaThatNowAnswersAnotherVersionIsAskedAgain) {
  store_session(kNow + 86400);
  const fs::path version = env.root() / "shim-version";
  const fs::path asked = env.root() / "shim-asked";
  // Reads its version from a file at each run, so the test can change the Java behind the shim
  // without touching the program itself. Only a call with -version adds an "x" to the count. With
  // a version such as 1.8.0_392 any other call ends with status 1, like an old Java that takes
  // "@args" for a class name.
  write_script(env.root() / "shim/bin/java",
               "read v < '" + version.string() +
                   "'\nif [ \"$1\" = -version ]; then\n  echo x >> '" + asked.string() +
                   "'\n  echo \"openjdk version \\\"$v\\\"\" >&2\n  exit 0\nfi\n"
                   "case $v in 1.*) echo 'Error: Could not find or load main class @args' >&2; "
                   "exit 1;; esac\n");
  const fs::path fitting = env.root() / "path/java";
  write_script(fitting, "[ \"$1\" = -version ] && echo 'openjdk version \"21.0.2\"' >&2\nexit 0\n");
  // The shim is reached through JAVA_HOME and the fitting Java through PATH, so the second is
  // there to fall back on once the first no longer fits.
  env.set("JAVA_HOME", (env.root() / "shim").string());
  env.set("PATH", fitting.parent_path().string());
  change_settings([&](settings_file::Settings& s) { s.java_path = ""; });
  // Each start builds a new environment, so a version that is still known at the next start was
  // kept outside it. A start that succeeded is waited out, so that two games never overlap.
  const auto start = [&] {
    auto flow = make_env();
    auto result = play(flow, job);
    if (result) EXPECT_TRUE(eventually([this] { return !shared.game.running.load(); }));
    return result;
  };

  write_text(version, "17.0.9\n");
  auto first = start();
  ASSERT_TRUE(first.has_value()) << first.error();
  // The second start still trusts the kept 17.0.9 and runs the shim without asking, which then
  // fails. That failure drops the kept version: the third start asks again, hears 1.8.0_392 and
  // moves on to the 21.0.2 in PATH.
  write_text(version, "1.8.0_392\n");
  auto failed = start();
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().text(),
              HasSubstr("Het spel stopte meteen na het starten (afsluitcode 1)"));
  auto again = start();
  ASSERT_TRUE(again.has_value()) << again.error();
  // Asked at the first start and after the failed one, not in between.
  EXPECT_EQ(read_text(asked), "x\nx\n");
}

// The start itself, with a real JVM.
class PlayStart : public PlayFlow {};

// A memory value of 0 written by the game client is brought into the
// settings' range: the game starts.
TEST_F(PlayStart, NoMemoryFromTheGameClientStillStarts) {
  store_session(kNow + 86400);
  // The very high updated-at makes this file newer than the launcher's own settings, so its values
  // are taken over, including the memory of 0.
  write_text(game_dir / "config/tavenmoor-client.properties",
             "settings.updated-at=99999999999999\ngame.memory-mb=0\n");
  auto flow = make_env();
  auto result = play(flow, job);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The game itself writes probe.txt, so the file shows that the JVM really came up with the
  // corrected memory. The wait is long because a real JVM has to start; on failure the start log
  // is printed.
  EXPECT_TRUE(
      eventually([&] { return fs::exists(game_dir / "probe.txt"); }, std::chrono::seconds(90)))
      << read_text(game_dir / "laatste-start.log");
  // Taken from the chosen game folder's file, and written back in range.
  EXPECT_THAT(client_properties(), HasSubstr("settings.updated-at=99999999999999\n"));
  // The value 0 is raised to 1024, while updated-at keeps the number the game client wrote.
  EXPECT_THAT(client_properties(), HasSubstr("game.memory-mb=1024\n"));
}

TEST_F(PlayStart, CloseEndsTheLauncherAndLeavesTheGameUnwatched) {
  change_settings([](settings_file::Settings& s) { s.on_play = "close"; });
  store_session(kNow + 86400);
  auto flow = make_env();
  auto result = play(flow, job);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The exit is recorded by the test's app, so the test goes on and can check what happens after
  // the launcher would have closed.
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_FALSE(shared.game.running.load());
  EXPECT_TRUE(app->payloads("game-state").empty());
  // The game runs on by itself.
  EXPECT_TRUE(
      eventually([&] { return fs::exists(game_dir / "probe.txt"); }, std::chrono::seconds(90)))
      << read_text(game_dir / "laatste-start.log");
  // Checked a second time now that the game has run: with nobody watching it, the flag must not
  // have been set later either.
  EXPECT_FALSE(shared.game.running.load());
  EXPECT_TRUE(app->requests().empty());
}

// The play command's answer, byte for byte: both modes, the launcher's null
// path and the written profile files in order.
TEST(PlayResultAnswer, Bytes) {
  struct Row {
    PlayResult result;
    std::string want;
  };
  // Two different nulls are covered: without a launcher the whole "launcher" field is null, while
  // a launcher that was not found is an object whose "path" is null and whose download address is
  // still given.
  const std::vector<Row> rows{
      {{"own-azure", std::nullopt, {}},
       R"({"mode":"own-azure","launcher":null,"profileFiles":[]})"},
      {{"official-launcher",
        official::OfficialLauncher{"exe", "/usr/bin/minecraft-launcher", "https://d"},
        {"/a/launcher_profiles.json", "/a/b.json"}},
       R"({"mode":"official-launcher","launcher":{"kind":"exe",)"
       R"("path":"/usr/bin/minecraft-launcher","downloadUrl":"https://d"},)"
       R"("profileFiles":["/a/launcher_profiles.json","/a/b.json"]})"},
      {{"official-launcher", official::OfficialLauncher{"none", std::nullopt, "https://d"}, {}},
       R"({"mode":"official-launcher","launcher":{"kind":"none","path":null,)"
       R"("downloadUrl":"https://d"},"profileFiles":[]})"},
  };
  // Compares the dumped text and not parsed values, so the order of the keys and the absence of
  // spaces are part of what is fixed here.
  for (const auto& row : rows) EXPECT_EQ(play_result_json(row.result).dump(), row.want);
}

}  // namespace
}  // namespace play
