// The real launcher, its real native side and its page, in the states players
// meet: no network at all (and back), every service refusing, only the mod
// site, the news, the store or the Java service down (and back), signed out on a first run, signed
// in with friends on the community website, each at the smallest window (1080 × 700). Every outside
// service is a fake one on 127.0.0.1 or a closed port there; the test reads what the page shows the
// way a screen reader does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/fake_game_server.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "testing/accessible_text.h"
#include "testing/eventually.h"
#include "testing/fake_service.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/network_namespace.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

namespace {

// The launcher under test keeps its secrets in the session's keyring; this
// program reads and writes the same entries.
const auth::SecretStore& keyring() { return auth::test_support::shared_user_keyring(); }

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testkit::eventually;
using testkit::FakeReply;
using testkit::LauncherProcess;

// The build gives these paths relative to this test's executable.
const fs::path kLauncher = fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_HOOKS_EXE;
const fs::path kArtifacts =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();

// How long a page may take to come up on a machine loaded far beyond its
// cores. A passing run never waits this long.
constexpr auto kShownWithin = 300s;

// Nothing listens here: every request to it is refused at once.
constexpr std::string_view kClosed = "http://127.0.0.1:1";

// What a player may never read: addresses, error numbers, configuration keys,
// the page's own faults and the English of the libraries below the launcher.
const std::vector<std::string_view> kRaw = {
    "://",        "127.0.0.1", "os error", "newsUrl",  "linkApiUrl", "launcher.json",
    "undefined",  "NaN",       "[object",  "Error",    "error",      "failed",
    "Connection", "refused",   "request",  "timed out"};

struct Start {
  std::string config;  // launcher.json
  bool first_run = false;
  bool background_download = false;
  // Every endpoint at the closed port unless named here.
  std::string modrinth = std::string(kClosed) + "/v2";
  std::string ms_identity = std::string(kClosed);
  std::string java = std::string(kClosed);
};

class Launcher {
 public:
  Launcher(testkit::TempEnv& env, const Start& start) : env_(env) {
    testkit::write_text(paths::app_data_dir() / "launcher.json", start.config);
    settings_file::Settings s = settings_file::default_settings();
    s.client_dir = (env.root() / "spel").string();
    s.background_download = start.background_download;
    s.welcomed = !start.first_run;
    EXPECT_TRUE(settings_file::save_settings_file(s).has_value());
    std::string endpoints = "{";
    for (std::string_view name :
         {"xbox_user_auth", "xbox_xsts", "minecraft_services", "mojang_version_manifest",
          "mojang_assets", "fabric_meta", "fabric_maven", "mojang_profiles", "mojang_sessions",
          "mojang_textures"})
      endpoints += "\"" + std::string(name) + "\":\"" + std::string(kClosed) + "\",";
    endpoints += "\"ms_identity\":\"" + start.ms_identity + "\",";
    endpoints += "\"java_distribution\":\"" + start.java + "\",";
    endpoints += "\"modrinth_api\":\"" + start.modrinth + "\"}";
    testkit::write_text(env.root() / "endpoints.json", endpoints);
    env.set("TM_TEST_ENDPOINTS", (env.root() / "endpoints.json").string());
    // Each change of the page is traced: the test reads the page again then.
    env.set("TM_WEBSHELL_TRACE", "1");
    // On the test's clock, which stands still: however slow the machine, no
    // page runs out of its time to get ready or to answer, and no request
    // of the launcher's out of its time.
    env.set("TM_TEST_CLOCK", (env.root() / "test-clock").string());
    process_.emplace(LauncherProcess::start({.program = kLauncher,
                                             .stderr_file = env.root() / "launcher.err",
                                             .working_dir = env.root()}));
  }

  // Shown at the smallest size the window allows, with its start page drawn.
  void at_smallest_size() {
    ASSERT_TRUE(
        testkit::eventually([] { return testkit::launcher_windows().main_viewable; }, kShownWithin))
        << err();
    ASSERT_TRUE(testkit::resize_launcher_main(1080, 700));
    ASSERT_TRUE(testkit::eventually([] { return testkit::launcher_windows().main_width == 1080; }));
  }

  std::string page() const { return testkit::accessible_text(kLauncher.filename().string()); }
  std::optional<testkit::TextPlacement> placed(std::string_view text) const {
    return testkit::accessible_text_placement(kLauncher.filename().string(), text);
  }
  std::string err() const { return testkit::read_text(env_.root() / "launcher.err"); }
  // Waits for a condition that reads the page: checked again when the page changed.
  bool eventually(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = testkit::kHangGuard) const {
    return process_->eventually(condition, limit);
  }

  // Waits until the page shows every text of `wanted`.
  ::testing::AssertionResult shows(std::vector<std::string_view> wanted,
                                   std::chrono::milliseconds limit = testkit::kHangGuard) const {
    std::string shown;
    const bool ok = eventually(
        [&] {
          shown = page();
          for (auto w : wanted)
            if (shown.find(w) == std::string::npos) return false;
          return true;
        },
        limit);
    if (ok) return ::testing::AssertionSuccess();
    std::string missing;
    for (auto w : wanted)
      if (shown.find(w) == std::string::npos) missing += " \"" + std::string(w) + "\"";
    return ::testing::AssertionFailure() << "not shown:" << missing << "\n--- page ---\n" << shown;
  }

  // Moves to another page with its keyboard shortcut, as a player would, and
  // waits until the window's title names that page.
  void go(std::string_view keys, std::string_view page_name) {
    const std::string title = std::string(page_name) + " · ZELK RP Launcher";
    EXPECT_TRUE(testkit::press_keys_until(
        std::string(keys), [&] { return page().find(title) != std::string::npos; },
        testkit::kHangGuard, process_->waits()))
        << keys << " did not lead to " << page_name << "\n"
        << page();
  }

  // Presses the first button named `name`, once the page offers it.
  ::testing::AssertionResult press(std::string_view name) const {
    if (eventually([&] { return testkit::press_accessible(kLauncher.filename().string(), name); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << name << "\" to press\n" << page();
  }

  // Presses the banner's "Opnieuw proberen" and waits until nothing on the
  // page says a service is away. The service is back before the press, and
  // any request the launcher or the page makes of it meanwhile answers and
  // ends the banner too: on a busy machine reading the page takes seconds, and
  // the banner may go before its button is found. Either way the page must
  // come to say nothing is away.
  ::testing::AssertionResult retry_until_all_reachable() const {
    const std::string program = kLauncher.filename().string();
    bool pressed = false;
    std::string shown;
    if (eventually([&] {
          shown = page();
          if (shown.find("niet bereikbaar") == std::string::npos) return true;
          if (!pressed) pressed = testkit::press_accessible(program, "Opnieuw proberen");
          return false;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (pressed ? "still away after the retry:\n" : "no \"Opnieuw proberen\" to press:\n")
           << shown;
  }

  ::testing::AssertionResult nothing_raw() const {
    const std::string shown = page();
    for (auto raw : kRaw)
      if (shown.find(raw) != std::string::npos)
        return ::testing::AssertionFailure() << "\"" << raw << "\" on the page:\n" << shown;
    return ::testing::AssertionSuccess();
  }

  void shot(const std::string& name) const {
    EXPECT_TRUE(testkit::save_screenshot(kArtifacts / (name + ".png")));
  }

 private:
  testkit::TempEnv& env_;
  std::optional<LauncherProcess> process_;
};

// The community website with its launcher feeds.
void serve_feeds(testkit::FakeService& site) {
  site.reply("/api/launcher/news",
             {200, R"({"news":[{"title":"Nieuwe wijk geopend","date":"2026-03-10","tag":"Stad",)"
                   R"("body":"De haven is open."}]})"});
  site.reply("/api/launcher/status",
             {200, R"({"names":["Burgemeester Jansen"],"version":"1.21.4"})"});
  site.reply(
      "/api/launcher/updates",
      {200,
       R"({"posts":[{"title":"Versie 2.4","date":"2026-03-08","body":"Nieuwe voertuigen."}]})"});
}

// `official`: a player without a Microsoft session plays through the official
// launcher, so the background pass runs for them too.
std::string config(std::string_view site, std::string_view manifest, int server_port,
                   bool official = false) {
  return R"({"allowOfficialLauncher":)" + std::string(official ? "true" : "false") +
         R"(,"linkApiUrl":")" + std::string(site) + R"(","manifestUrl":")" + std::string(manifest) +
         R"(","updateUrl":")" + std::string(kClosed) +
         R"(/update.json","servers":[{"name":"Proefserver","address":"127.0.0.1:)" +
         std::to_string(server_port) + R"("}]})";
}

// Every service refuses (the network is there): the website, the manifest, the
// game server and every other service. The start page shows one banner that
// names them, not the player's connection; the cards say their service is away
// (not that there is nothing), and the banner stays on another page and back.
TEST(PageStates, EveryServiceRefuses) {
  testkit::TempEnv env;
  Launcher launcher(env,
                    {.config = config(kClosed, std::string(kClosed) + "/manifest.json", 1, true),
                     .background_download = true});
  launcher.at_smallest_size();
  // The background pass, 8 s after the start, finds the update server away too.
  EXPECT_TRUE(launcher.shows(
      {"Niet alles is bereikbaar", "De ZELK-website en de servers zijn even niet bereikbaar.",
       "Het nieuws is nu niet bereikbaar.", "De stadsinformatie is nu niet bereikbaar.",
       "Proefserver", "Offline",
       "De server met de spelbestanden is nu niet bereikbaar; bijwerken lukt weer zodra hij terug "
       "is."}));
  const std::string start = launcher.page();
  for (std::string_view wrong : {"Nog geen nieuws", "Spelen probeert", "Geen internetverbinding"})
    EXPECT_EQ(start.find(wrong), std::string::npos) << wrong << "\n" << start;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-geen-verbinding");

  launcher.go("ctrl+2", "Mods");
  EXPECT_TRUE(launcher.shows(
      {"Ontdekken", "De ZELK-website, Modrinth en de servers zijn even niet bereikbaar."}));
  launcher.go("ctrl+1", "Start");
  EXPECT_TRUE(launcher.shows({"Het nieuws is nu niet bereikbaar.", "Niet alles is bereikbaar"}));
  EXPECT_TRUE(launcher.nothing_raw());
}

// No network at all: the launcher runs in a network of its own with nothing in
// it (the loopback down, no route out), as on a computer with the wifi off. The
// desktop's monitor says so and every request finds no network: the page says
// once that the connection is missing and what to check, on Start and on
// another page, and blames no service, the game server included (its state is
// unknown, not offline). When the network comes back (the loopback up with a
// route out) the page asks again by itself: the news, the city and the server
// show, and the banner goes.
TEST(PageStates, NoNetworkAtAllThenBack) {
  auto isolated = testkit::NetworkNamespace::create();
  if (!isolated) GTEST_SKIP() << "a network namespace of its own needs root";
  testkit::TempEnv env;
  std::optional<testkit::FakeService> site;
  std::optional<testkit::FakeGameServer> game;
  std::optional<Launcher> launcher;
  // The fake services listen inside that network; the launcher is started there.
  isolated->run([&] {
    site.emplace();
    serve_feeds(*site);
    game.emplace("Welkom in de stad", 12, 100);
    launcher.emplace(env, Start{.config = config(site->base_url(), site->url("/manifest.json"),
                                                 game->port(), true),
                                .background_download = true});
  });
  launcher->at_smallest_size();
  EXPECT_TRUE(
      launcher->shows({"Geen internetverbinding",
                       "Controleer of je wifi aanstaat of je netwerkkabel vastzit. Zodra er "
                       "weer verbinding is, haalt de launcher alles opnieuw op.",
                       "Komt zodra je weer verbinding hebt.", "Proefserver", "Status onbekend"}));
  // Said once: no card blames the website, the game's files, the update
  // server, the mod site or the game server.
  const std::vector<std::string_view> blames = {"niet bereikbaar", "ZELK-website", "spelbestanden",
                                                "updateserver",    "Modrinth",     "even druk",
                                                "Offline",         "offline"};
  auto blames_none = [&] {
    const std::string shown = launcher->page();
    for (auto blame : blames)
      if (shown.find(blame) != std::string::npos)
        return ::testing::AssertionFailure() << "\"" << blame << "\" on the page:\n" << shown;
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(blames_none());
  EXPECT_TRUE(launcher->nothing_raw());
  launcher->shot("venster-geen-netwerk");
  launcher->go("ctrl+2", "Mods");
  EXPECT_TRUE(launcher->shows({"Ontdekken", "Geen internetverbinding"}));
  EXPECT_TRUE(blames_none());
  launcher->go("ctrl+1", "Start");

  // The network comes back: nothing pressed, the page asks again.
  ASSERT_TRUE(isolated->connect());
  EXPECT_TRUE(launcher->shows({"Nieuwe wijk geopend", "Burgemeester Jansen", "12 / 100 spelers"}));
  EXPECT_TRUE(launcher->eventually([&] {
    return launcher->page().find("Geen internetverbinding") == std::string::npos;
  })) << launcher->page();
  EXPECT_TRUE(launcher->nothing_raw());
}

// Only the mod site is down, then back: the banner names it, on the mods page
// and back on the start page, where the news, the city and the server all
// work; "Opnieuw proberen" asks it again, after which the search shows.
TEST(PageStates, OnlyTheModSiteDownThenBack) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeService modrinth;
  modrinth.reply("/v2/search", {503, "onderhoud"});
  testkit::FakeGameServer game("Welkom in de stad", 12, 100);
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port()),
                     .modrinth = modrinth.url("/v2")});
  launcher.at_smallest_size();
  EXPECT_TRUE(launcher.shows({"Nieuwe wijk geopend", "Burgemeester Jansen", "12 / 100 spelers"}));

  launcher.go("ctrl+2", "Mods");
  EXPECT_TRUE(
      launcher.shows({"Modrinth is niet bereikbaar", "Je eigen mods blijven gewoon werken."}));
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-modrinth-weg");

  launcher.go("ctrl+1", "Start");
  EXPECT_TRUE(launcher.shows({"Nieuwe wijk geopend", "Modrinth is niet bereikbaar"}));
  const std::string start = launcher.page();
  EXPECT_EQ(start.find("Geen verbinding"), std::string::npos) << start;
  EXPECT_EQ(start.find("De ZELK-website is niet bereikbaar"), std::string::npos) << start;
  EXPECT_TRUE(launcher.nothing_raw());

  modrinth.reply("/v2/search",
                 {200, R"({"hits":[{"project_id":"p1","slug":"bomen","title":"Natuurlijke Bomen",)"
                       R"("author":"Boswachter","description":"Bomen zoals ze groeien.",)"
                       R"("downloads":1200,"categories":["decoration"]}],"total_hits":1})"});
  EXPECT_TRUE(launcher.retry_until_all_reachable());
  launcher.go("ctrl+2", "Mods");
  EXPECT_TRUE(launcher.shows({"Natuurlijke Bomen"}));
  const std::string back = launcher.page();
  EXPECT_EQ(back.find("niet bereikbaar"), std::string::npos) << back;
  EXPECT_TRUE(launcher.nothing_raw());
}

// Only the news is down (the city panel and the server answer), then back:
// the banner and the news card name the news alone, and "Opnieuw proberen"
// asks it again, after which the banner goes and the news shows.
TEST(PageStates, OnlyTheNewsDownThenBack) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  site.reply("/api/launcher/news", {503, "onderhoud"});
  testkit::FakeGameServer game("Welkom in de stad", 12, 100);
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port())});
  launcher.at_smallest_size();
  EXPECT_TRUE(
      launcher.shows({"Het nieuws is niet bereikbaar", "De rest van de ZELK-website werkt gewoon.",
                      "Burgemeester Jansen", "12 / 100 spelers"}));
  const std::string start = launcher.page();
  EXPECT_EQ(start.find("Nog geen nieuws"), std::string::npos) << start;
  EXPECT_EQ(start.find("Niet alles is bereikbaar"), std::string::npos) << start;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-nieuws-weg");

  serve_feeds(site);
  EXPECT_TRUE(launcher.retry_until_all_reachable());
  EXPECT_TRUE(launcher.shows({"Nieuwe wijk geopend", "Burgemeester Jansen"}));
}

// A Java runtime package as the Java service offers it (a .tar.gz with one top
// folder), made with tar from a folder under `root`.
std::string java_package(const fs::path& root) {
  const fs::path top = root / "pakket" / "jdk-25.0.1+8-jre";
  testkit::write_text(top / "bin/java",
                      "#!/bin/sh\nprintf '%s\\n' 'openjdk version \"25.0.1\" 2025-10-21' >&2\n");
  fs::permissions(top / "bin/java", fs::perms::owner_all);
  const fs::path archive = root / "java.tar.gz";
  const std::string tar = "tar -czf '" + archive.string() + "' -C '" + top.parent_path().string() +
                          "' jdk-25.0.1+8-jre";
  EXPECT_EQ(std::system(tar.c_str()), 0) << tar;
  return testkit::read_text(archive);
}

// The Java service alone down, then back: "Java 25 downloaden" in Instellingen
// says the Java service is away, no banner blames the website or another
// service, and once it is back the same button brings Java.
TEST(PageStates, OnlyTheJavaServiceDownThenBack) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeService java;
  const std::string query = "/v3/assets/latest/25/hotspot";
  java.reply(query, {503, "onderhoud"});
  testkit::FakeGameServer game;
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port()),
                     .java = java.base_url()});
  launcher.at_smallest_size();
  EXPECT_TRUE(launcher.shows({"Nieuwe wijk geopend"}));
  launcher.go("ctrl+6", "Instellingen");
  ASSERT_TRUE(launcher.press("Downloaden"));
  EXPECT_TRUE(launcher.shows({"De Java-downloaddienst heeft het even druk"}));
  const std::string down = launcher.page();
  for (std::string_view other : {"Niet alles is bereikbaar", "ZELK-website is niet",
                                 "De ZELK-website heeft", "Modrinth is niet"})
    EXPECT_EQ(down.find(other), std::string::npos) << other << "\n" << down;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-java-dienst-weg");

  const std::string package = java_package(env.root());
  java.reply("/pkg/java.tar.gz", {200, package, {}, false, "application/gzip"});
  java.reply(query, {200, R"([{"release_name":"jdk-25.0.1+8","binary":{"os":"linux","package":{)"
                          R"("link":")" +
                              java.url("/pkg/java.tar.gz") + R"(","checksum":")" +
                              crypto::sha256_hex(package) + R"(","size":)" +
                              std::to_string(package.size()) + "}}}]"});
  ASSERT_TRUE(launcher.press("Downloaden"));
  EXPECT_TRUE(launcher.shows({"Java staat klaar"}));
  const std::string back = launcher.page();
  EXPECT_EQ(back.find("Java-downloaddienst"), std::string::npos) << back;
  EXPECT_TRUE(fs::exists(env.root() / "spel/runtime/java-25/bin/java"));
}

// Signed out on a first run with everything reachable: the welcome asks to log
// in, the big button leads there, the store says its coins are a trial on this
// computer, and About says calmly that this build does not update itself.
TEST(PageStates, SignedOutOnAFirstRun) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeGameServer game;
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port()),
                     .first_run = true});
  launcher.at_smallest_size();
  // This launcher has no Microsoft sign-in set up: the website link is the way in.
  EXPECT_TRUE(launcher.shows({"Welkom bij de ZELK RP Launcher", "Koppel je website-account.",
                              "Inloggen om te spelen", "Nieuwe wijk geopend", "7 / 50 spelers"}));
  const std::string start = launcher.page();
  EXPECT_EQ(start.find("Geen verbinding"), std::string::npos) << start;
  EXPECT_EQ(start.find("Spelen probeert"), std::string::npos) << start;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-eerste-keer-niet-ingelogd");

  launcher.go("ctrl+3", "Winkel");
  EXPECT_TRUE(launcher.shows(
      {"Dit is een proefwinkel op deze computer", "proefmunten", "Website-account koppelen"}));
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-proefwinkel");

  // Without a link the launcher refuses the friends itself: Community offers the
  // link calmly, with no failure said.
  launcher.go("ctrl+5", "Community");
  EXPECT_TRUE(launcher.shows(
      {"Vrienden en je speelgroep horen bij je website-account", "Website-account koppelen"}));
  const std::string community = launcher.page();
  EXPECT_EQ(community.find("Koppel eerst je account"), std::string::npos) << community;
  EXPECT_TRUE(launcher.nothing_raw());

  // The launcher looked for an update at the start (the default); this build
  // has no key to check one.
  launcher.go("ctrl+8", "Over");
  EXPECT_TRUE(launcher.shows({"Deze versie van de launcher werkt zichzelf niet bij."}));
  const std::string about = launcher.page();
  EXPECT_EQ(about.find("Opnieuw zoeken"), std::string::npos) << about;
  EXPECT_EQ(about.find("uitgeschakeld"), std::string::npos) << about;
  EXPECT_TRUE(launcher.nothing_raw());
}

// A player linked to the community website, whose friends have the longest
// names Minecraft allows and long activities: at the smallest window every
// name shows whole (no ellipsis, no clipped letter), and a friend's server is
// named as the server list names it.
class Linked : public ::testing::Test {
 protected:
  // The link token lives in the session's credential store, which every test shares.
  void SetUp() override { auth::delete_secret_entry(keyring(), weblink::kLinkTokenEntry); }
  void TearDown() override { SetUp(); }

  // Links this computer to the player "Burgemeester_Jan" on `site`, whose Discord is linked.
  static void link_to(testkit::FakeService& site) {
    ASSERT_TRUE(
        auth::write_secret_entry(keyring(), weblink::kLinkTokenEntry, "koppel-proef").has_value());
    testkit::write_text(paths::app_data_dir() / "link.json",
                        R"({"uuid":"me","name":"Burgemeester_Jan"})");
    site.reply("/api/launcher/account", {200, R"({"uuid":"me","name":"Burgemeester_Jan"})"});
    site.reply("/api/launcher/discord", {200, R"({"linked":true,"username":"burgemeester.jan"})"});
  }
};

TEST_F(Linked, FriendsNamesShowWholeAtTheSmallestWindow) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeGameServer game;
  link_to(site);
  const std::string elsewhere = "127.0.0.1:" + std::to_string(game.port());
  site.reply(
      "/api/launcher/social",
      {200,
       R"({"friends":[)"
       R"({"uuid":"f1","name":"Postbode_Pieter","online":true,"tavenmoor":true,"activity":"Bezorgt pakketten in de nieuwe wijk aan de haven"},)"
       R"({"uuid":"f2","name":"Rijschoolhouder1","online":true,"server":")" +
           elsewhere +
           R"(","activity":"Geeft rijles op de ringweg rond de oude binnenstad"},)"
           R"({"uuid":"f3","name":"Verpleegkundige_","online":true,"tavenmoor":true,"activity":"Staat op de spoedeisende hulp van het ziekenhuis"},)"
           R"({"uuid":"f4","name":"Havenmeester_Ank","online":false}],)"
           R"("requests":[{"uuid":"r1","name":"Stratenmaker_Wim"}],)"
           R"("partyInvites":[],)"
           R"("party":{"leader":"me","members":[{"uuid":"me","name":"Burgemeester_Jan"},)"
           R"({"uuid":"f1","name":"Postbode_Pieter"}]}})"});
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port())});
  launcher.at_smallest_size();
  launcher.go("ctrl+5", "Community");
  const std::vector<std::string_view> names = {"Postbode_Pieter",  "Rijschoolhouder1",
                                               "Verpleegkundige_", "Havenmeester_Ank",
                                               "Stratenmaker_Wim", "Burgemeester_Jan"};
  EXPECT_TRUE(launcher.shows(
      {"Postbode_Pieter", "Havenmeester_Ank", "Stratenmaker_Wim", "Leider", "burgemeester.jan",
       "Geeft rijles op de ringweg rond de oude binnenstad op Proefserver", "Offline"}));
  for (std::string_view name : names) {
    std::optional<testkit::TextPlacement> at;
    EXPECT_TRUE(launcher.eventually([&] { return (at = launcher.placed(name)).has_value(); }))
        << name << "\n"
        << launcher.page();
    if (!at) continue;
    const auto& [box, chars, last] = *at;
    // Letters cut off at an ellipsis lie collapsed where it stands, without width.
    EXPECT_GT(last.width, 1) << name << ": cut off";
    EXPECT_GE(chars.x, box.x) << name;
    EXPECT_LE(last.x + last.width, box.x + box.width) << name << ": cut off";
  }
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-community-lange-namen");
}

// Linked to the website, whose friends and Discord parts answer, then fail with
// 503 (the launcher then answers its stand-ins: no friends, Discord not
// linked), then answer again. Meanwhile each card says its part is not
// reachable and keeps what it last showed (which the banner says once), and
// nothing reads the stand-ins as the player's state.
TEST_F(Linked, FriendsAndDiscordDownKeepWhatTheyKnew) {
  constexpr std::string_view kInvite = "Postbode_Pieter uitnodigen voor je speelgroep";
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeGameServer game;
  link_to(site);
  const FakeReply social{200, R"({"friends":[{"uuid":"f1","name":"Postbode_Pieter","online":true,)"
                              R"("tavenmoor":true,"activity":"Bezorgt pakketten"},)"
                              R"({"uuid":"f2","name":"Havenmeester_Ank","online":false}],)"
                              R"("requests":[],"partyInvites":[]})"};
  site.reply("/api/launcher/social", social);
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port())});
  launcher.at_smallest_size();
  launcher.go("ctrl+5", "Community");
  EXPECT_TRUE(launcher.shows({"Postbode_Pieter", "Havenmeester_Ank", "burgemeester.jan", kInvite}));

  const FakeReply away{503, "onderhoud", {}, false, "text/plain"};
  const FakeReply discord = {200, R"({"linked":true,"username":"burgemeester.jan"})"};
  site.reply("/api/launcher/social", away);
  site.reply("/api/launcher/discord", away);
  // Another page and back: the cards ask again.
  launcher.go("ctrl+1", "Start");
  launcher.go("ctrl+5", "Community");
  const std::string kept = "Hieronder staat wat de launcher het laatst ophaalde.";
  EXPECT_TRUE(launcher.shows({"De vriendenlijst is nu niet bereikbaar.",
                              "De Discord-koppeling is nu niet bereikbaar.", kept,
                              "Postbode_Pieter", "Havenmeester_Ank", "burgemeester.jan"}));
  const std::string down = launcher.page();
  // Said once, by the banner, for every card that keeps what it had.
  EXPECT_EQ(down.find(kept), down.rfind(kept)) << down;
  for (std::string_view stand_in : std::vector<std::string_view>{
           "Nog geen vrienden", "Niet gekoppeld", "niet ingesteld", kInvite, "Discord ontkoppelen"})
    EXPECT_EQ(down.find(stand_in), std::string::npos) << stand_in << "\n" << down;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-vrienden-discord-weg");

  site.reply("/api/launcher/social", social);
  site.reply("/api/launcher/discord", discord);
  EXPECT_TRUE(launcher.retry_until_all_reachable());
  EXPECT_TRUE(launcher.shows({"Postbode_Pieter", kInvite, "Discord ontkoppelen"}));
  EXPECT_EQ(launcher.page().find(kept), std::string::npos) << launcher.page();
}

// Linked to the website, whose store alone is down (the news and friends answer), then
// back: the banner names the store alone, on Winkel and on Start, and "Opnieuw proberen"
// asks it again, after which the player's real coins show.
TEST_F(Linked, OnlyTheStoreDownThenBack) {
  testkit::TempEnv env;
  testkit::FakeService site;
  serve_feeds(site);
  link_to(site);
  site.reply("/api/launcher/social",
             {200, R"({"friends":[{"uuid":"f1","name":"Postbode_Pieter","online":true,)"
                   R"("tavenmoor":true}],"requests":[],"partyInvites":[]})"});
  const std::vector<std::string> store = {
      "/api/launcher/cosmetics", "/api/launcher/cosmetics/creators", "/api/launcher/shop/packs"};
  for (const auto& path : store) site.reply(path, {503, "onderhoud"});
  testkit::FakeGameServer game;
  Launcher launcher(env,
                    {.config = config(site.base_url(), site.url("/manifest.json"), game.port())});
  launcher.at_smallest_size();
  launcher.go("ctrl+3", "Winkel");
  EXPECT_TRUE(
      launcher.shows({"De winkel is niet bereikbaar", "De rest van de ZELK-website werkt gewoon.",
                      "De winkel is even niet bereikbaar."}));
  // Each card of the store says it once, in the quiet line, and blames no other service.
  const std::string shop_down = launcher.page();
  EXPECT_EQ(shop_down.find("ZELK-website heeft het"), std::string::npos) << shop_down;
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-winkel-weg");

  launcher.go("ctrl+5", "Community");
  EXPECT_TRUE(launcher.shows({"Postbode_Pieter", "De winkel is niet bereikbaar"}));
  launcher.go("ctrl+1", "Start");
  EXPECT_TRUE(launcher.shows({"Nieuwe wijk geopend", "De winkel is niet bereikbaar"}));
  const std::string start = launcher.page();
  for (std::string_view other :
       {"De ZELK-website is niet bereikbaar", "Niet alles is bereikbaar", "nieuws is niet"})
    EXPECT_EQ(start.find(other), std::string::npos) << other << "\n" << start;

  site.reply(store[0], {200, R"({"items":[],"balance":1500})"});
  site.reply(store[1], {200, R"({"items":[]})"});
  site.reply(store[2], {200, R"({"packs":[{"id":"klein","coins":500}]})"});
  EXPECT_TRUE(launcher.retry_until_all_reachable());
  launcher.go("ctrl+3", "Winkel");
  EXPECT_TRUE(launcher.shows({"1.500", "TavenCoins"}));
  const std::string shop = launcher.page();
  EXPECT_EQ(shop.find("proefwinkel"), std::string::npos) << shop;
  EXPECT_EQ(shop.find("niet bereikbaar"), std::string::npos) << shop;
  EXPECT_TRUE(launcher.nothing_raw());
}

// A player signed in with Microsoft whose refresh token the token service
// refuses at the start: the launcher signs the account out, and the page says
// in one sentence that the sign-in ran out and how to sign in again, on Start
// and on Account, with nothing of the account left shown.
class MicrosoftSignIn : public ::testing::Test {
 protected:
  static constexpr std::string_view kPlayer = "0123456789abcdef0123456789abcdef";
  static constexpr std::string_view kExpired =
      "Je aanmelding bij Microsoft is verlopen. Log opnieuw in om weer te spelen.";
  static constexpr std::string_view kExpiredHere =
      "Je aanmelding bij Microsoft is verlopen; log hieronder opnieuw in met ‘Inloggen met "
      "Microsoft’.";
  // The accounts file lives in this folder; the credential store is the session's, which
  // every test shares.
  testkit::TempEnv env;
  accounts::AccountStore account_store{keyring()};

  void SetUp() override { TearDown(); }
  void TearDown() override {
    account_store.forget_azure_account(kPlayer);
    for (auto entry : {auth::kSessionEntry, auth::kRefreshTokenEntry, auth::kMsIdentityEntry})
      auth::delete_secret_entry(keyring(), entry);
  }
};

TEST_F(MicrosoftSignIn, RefusedRefreshSaysTheSignInRanOut) {
  testkit::FakeService site;
  serve_feeds(site);
  testkit::FakeService microsoft;
  microsoft.reply("/consumers/oauth2/v2.0/token",
                  {400, R"({"error":"invalid_grant","error_description":"AADSTS70008"})"});
  testkit::FakeGameServer game;
  const auth::Session session{"mc-at", 4'000'000'000,
                              auth::Profile{std::string(kPlayer), "Steve", std::nullopt}, "2535"};
  ASSERT_TRUE(auth::write_secret(keyring(), auth::kSessionEntry, auth::session_to_json(session))
                  .has_value());
  ASSERT_TRUE(auth::write_secret(keyring(), auth::kRefreshTokenEntry, "rt-oud").has_value());
  auth::save_ms_identity(keyring(), auth::MsIdentity{"StevesXbox", "2535", true});
  ASSERT_TRUE(account_store.remember_azure_account(session).has_value());

  std::string own = config(site.base_url(), site.url("/manifest.json"), game.port());
  own.insert(1, R"("azureClientId":"proef-client",)");
  Launcher launcher(env, {.config = own, .ms_identity = microsoft.base_url()});
  launcher.at_smallest_size();
  EXPECT_TRUE(launcher.shows({kExpired, "Geen skin", "Inloggen om te spelen"}));
  EXPECT_TRUE(launcher.eventually([&] {
    return launcher.page().find("Steve") == std::string::npos;
  })) << launcher.page();
  EXPECT_TRUE(launcher.nothing_raw());
  launcher.shot("venster-aanmelding-verlopen");

  launcher.go("ctrl+7", "Account");
  EXPECT_TRUE(
      launcher.shows({kExpiredHere, "Inloggen met Microsoft", "Nog geen accounts opgeslagen."}));
  const std::string account = launcher.page();
  EXPECT_EQ(account.find("Actief"), std::string::npos) << account;
  EXPECT_EQ(account.find("Steve"), std::string::npos) << account;
  EXPECT_TRUE(launcher.nothing_raw());
  EXPECT_FALSE(auth::read_secret(keyring(), auth::kRefreshTokenEntry).has_value());
}

}  // namespace
