/*
 * Runs the mods commands as the page would, through a real command table, against a temporary
 * environment and a fake mod site, and compares the answers as text. The ModsCommands fixture
 * wires configuration, HTTP client, game folder and ModsState together; `call` waits for an answer
 * and `start` leaves a command running so that two can overlap. ModsOnASlowHost swaps in a client
 * with a minimum rate to test a download that hardly moves. Some tests also read the game folder
 * directly, so that a right answer with wrong files does not pass.
 */
#include "launcher/src/modrinth/commands.h"

#include <gtest/gtest.h>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/managed_mods.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace json = base::json;
using modrinth::test_support::FakeModSite;
using testkit::CapturedAnswer;

namespace {

// The constructor does the wiring, so a derived fixture can change the client's limits through its
// argument. No manifest exists at first and the fake site knows no mods; a test adds what it needs
// before calling.
class ModsCommands : public ::testing::Test {
 protected:
  explicit ModsCommands(http::ClientOptions options = modrinth::test_support::test_limits()) {
    config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
    loaded.values.minecraft_version = "1.21.1";
    // Points into the temporary folder at a file that is not there, which gives an empty list of
    // managed mods. A test that wants managed mods writes this same file.
    loaded.values.manifest_url = (env.root() / "no-manifest.json").string();
    shared = std::make_shared<command::Shared>(loaded, *http::Client::create(options), clock,
                                               auth::test_support::MemoryStore());
    // Sends the look-ups to the fake site; mods_context copies this address into api_base for
    // every context it builds.
    shared->endpoints.modrinth_api = site.api();
    shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
    command::register_shared(app, shared);
    // with_state looks this up at each call; without it the commands that go through with_state
    // would answer that the launcher is not ready.
    app->manage(std::make_shared<modrinth::ModsState>());
    table_ = command::test_support::made_table({modrinth::commands()}, clock);
  }

  // Returns without waiting for the answer. get() on the result stays false until the answer is
  // in, so poll it with testkit::eventually.
  CapturedAnswer start(std::string name, json::Value args = json::Value::object()) {
    return command::test_support::start_command(*table_, app, std::move(name), std::move(args));
  }
  // Keeps whether the call succeeded and its text, but drops the kind of error; a test that needs
  // the kind uses call_command itself.
  std::pair<bool, std::string> call(std::string name, json::Value args = json::Value::object()) {
    const auto got =
        command::test_support::call_command(*table_, app, std::move(name), std::move(args));
    return {got.ok, got.text};
  }

  // Declared first, so it is set up before the members below and torn down after them: the game
  // folder and the manifest path both depend on it.
  testkit::TempEnv env;
  FakeModSite site;
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>();
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Shared> shared;

  // Optional because it is filled at the end of the constructor body, once the shared state is in
  // place. Being last, it is destroyed before the app and the environment.
  std::optional<command::CommandTable> table_;
};

// A request that moves fewer than 100 bytes in 3 seconds ends (the minimum
// rate, scaled down; a site that answers at all, however busy the machine,
// moves more); the read time-out is far off.
class ModsOnASlowHost : public ModsCommands {
 protected:
  // options() is static because it runs before the base class, and so any member, has been
  // constructed.
  ModsOnASlowHost() : ModsCommands(options()) {}
  static http::ClientOptions options() {
    http::ClientOptions o = modrinth::test_support::test_limits();
    o.min_rate = {100, std::chrono::seconds(3)};
    o.read_timeout = std::chrono::seconds(20);
    return o;
  }
};

}  // namespace

TEST_F(ModsCommands, InstallAndListThroughTheCommandTable) {
  EXPECT_EQ(call("mods_installed"), std::make_pair(true, std::string("[]")));
  EXPECT_EQ(call("mods_managed"), std::make_pair(true, std::string("[]")));
  EXPECT_EQ(
      call("mods_install", json::Value::object()),
      std::make_pair(false, std::string("invalid args `projectId` for command `mods_install`: "
                                        "command mods_install missing required key projectId")));

  site.mod("a", "Alpha", "alpha");
  // Two installs at once: the second waits for the lock and then finds the
  // mod recorded, so it is installed once.
  CapturedAnswer first = start("mods_install", {{"projectId", "a"}});
  // Started before the first answer is awaited; with `call` the two would run one after the other
  // and the lock would not be tested.
  CapturedAnswer second = start("mods_install", {{"projectId", "a"}});
  ASSERT_TRUE(testkit::eventually([&] { return first.get() && second.get(); }));
  ASSERT_TRUE(first.get()->first) << first.get()->second;
  ASSERT_TRUE(second.get()->first) << second.get()->second;
  // Read from the folder itself, so the count does not rest on what either command answered.
  const auto mods = extramods::load_extra_mods(
                        gamedir::test_support::checked_game_dir(gamedir::resolve_game_dir()))
                        .mods;
  ASSERT_EQ(mods.size(), 1u);
  // The second install also succeeds and answers the full list, instead of failing because the mod
  // is already there.
  EXPECT_EQ(second.get()->second, extramods::write_installed_mods(mods));
  EXPECT_EQ(call("mods_installed"), std::make_pair(true, extramods::write_installed_mods(mods)));

  EXPECT_EQ(call("mods_install", {{"projectId", "nope"}}),
            std::make_pair(false, std::string("Project nope bestaat niet op Modrinth")));
}

TEST_F(ModsCommands, PolicyAnswer) {
  auto [ok, text] = call("mod_policy");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, json::write(config::mod_policy_json(config::default_mod_policy())));
  // The line above would still pass if writer and expectation changed together; this literal start
  // pins the key order and the first blocked slug.
  EXPECT_TRUE(text.starts_with(R"({"mode":"blocklist","blocked":[{"slug":"xaeros-minimap",)"))
      << text;
}

TEST_F(ModsCommands, SearchThroughTheCommandTable) {
  // The fake site answers at this exact address, so the test pins the whole query: "a b" becomes
  // a+b, and the facets decode to project_type:mod, categories:fabric and client_side required or
  // optional. The empty category adds no facet of its own.
  site.json(
      "/v2/search?query=a+b&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%"
      "22%5D%2C%5B%22client_side%3Arequired%22%2C%22client_side%3Aoptional%22%5D%5D&limit=30&"
      "offset=30&index=relevance",
      {{"hits", json::Value::array({{{"project_id", "x"}}})}, {"total_hits", 31}});
  auto [ok, text] = call("mods_search", {{"query", "a b"}, {"category", ""}, {"offset", 30}});
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(text.starts_with(R"({"hits":[{"projectId":"x",)")) << text;
  // With offset 30 and 31 hits in total, this page holds just the last one. `total` is still the
  // site's 31, not the length of the page.
  EXPECT_TRUE(text.ends_with(R"(],"total":31})")) << text;
}

TEST_F(ModsCommands, ExtrasSwitchAnswersTheStatus) {
  // The one project the site knows in this test, hence emotecraftAvailable is true below and the
  // other three are false.
  site.mod("emotecraft", "Emotecraft", "e");
  EXPECT_EQ(call("set_emotecraft"),
            std::make_pair(false, std::string("invalid args `enabled` for command "
                                              "`set_emotecraft`: command set_emotecraft missing "
                                              "required key enabled")));
  const std::string on =
      R"({"shaders":false,"shaderPack":null,"voiceChat":false,"emotecraft":true,)"
      R"("irisAvailable":false,"sodiumAvailable":false,"voiceAvailable":false,)"
      R"("emotecraftAvailable":true})";
  EXPECT_EQ(call("set_emotecraft", {{"enabled", true}}), std::make_pair(true, on));
  EXPECT_EQ(call("extras_status"), std::make_pair(true, on));
  // Switching off an extra that was not on, and that the site does not even have, is no error and
  // leaves the status as it was.
  EXPECT_EQ(call("set_voice_chat", {{"enabled", false}}), std::make_pair(true, on));
}

TEST_F(ModsCommands, ClearingTheShaderPackWithoutAnArgument) {
  // Absent counts as null: the choice is cleared and Iris told shaders are off.
  auto [ok, text] = call("select_shader_pack");
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(text.starts_with(R"({"shaders":false,"shaderPack":null,)")) << text;
  EXPECT_EQ(testkit::read_text(gamedir::resolve_game_dir() / "config" / "iris.properties"),
            "enableShaders=false\n");
  // Absent is allowed, but a value of the wrong type is refused and not read as null.
  EXPECT_EQ(call("select_shader_pack", {{"projectId", 5}}).first, false);
}

TEST_F(ModsCommands, VoiceSettingsRoundTrip) {
  // A word where a number belongs refuses the whole call.
  EXPECT_EQ(call("save_voice_settings", {{"voice", {{"volume", "hard"}}}}).first, false);
  // The volume of 3 is accepted but comes back below as 2.0, the top of its range. The five
  // settings left out here come back with their defaults, such as micAmplification 1.0.
  EXPECT_EQ(call("save_voice_settings",
                 {{"voice", {{"pushToTalk", false}, {"pttKey", "key.keyboard.v"}, {"volume", 3}}}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(call("voice_settings"),
            std::make_pair(true, std::string(R"({"pushToTalk":false,"pttKey":"key.keyboard.v",)"
                                             R"("volume":2.0,"micAmplification":1.0,)"
                                             R"("activationThreshold":-50.0,"muted":false,)"
                                             R"("microphone":"","speaker":""})")));
}

// The mods answers as the page reads them, byte for byte, and the kinds of
// their failures.
TEST_F(ModsCommands, AnswersAsThePageReadsThem) {
  // Fills the manifest path that the fixture left empty, before the first command runs. The file
  // name is chosen for the title derived from it: mods/fancy-menu_2.0.jar loses folder, version
  // and extension, and "fancy-menu" becomes "Fancy Menu".
  testkit::write_text(env.root() / "no-manifest.json",
                      R"({"version":"1","minecraft":"1.21.1","fabricLoader":"0.16",)"
                      R"("files":[{"path":"mods/fancy-menu_2.0.jar","sha1":"","url":"x"}]})");
  site.mod("a", "Alpha", "alpha");
  // Only `enabled` varies, so the toggle below must leave the file name, the hashes and the rest
  // of the record as the install wrote them.
  auto mod = [](bool enabled) {
    return std::string(
               R"([{"projectId":"a","slug":"a","title":"Alpha","versionId":"v-a",)"
               R"("versionNumber":"1.0","fileName":"a.jar","sha512":"ba3ce58667ca9b12b3c0cdcc4da)"
               R"(57f9962aeca7065c43a7d9c027332fdb9f0bbcf69004286880fe3d8f3fd8f03ddffd7485fd94c9)"
               R"(d3a38618ea10691d8d6a7fa","sha1":"be76331b95dfc399cd776d2fc68021e0db03cc4f",)"
               R"("enabled":)") +
           (enabled ? "true" : "false") +
           R"(,"iconUrl":"https://cdn/icon/a","requiredBy":[],"source":"gebruiker"}])";
  };
  const std::string installed = mod(true);
  EXPECT_EQ(call("mods_install", {{"projectId", "a"}}), std::make_pair(true, installed));
  EXPECT_EQ(call("mods_installed"), std::make_pair(true, installed));
  EXPECT_EQ(call("mods_managed"),
            std::make_pair(
                true, std::string(R"([{"fileName":"fancy-menu_2.0.jar","title":"Fancy Menu"}])")));
  EXPECT_EQ(
      call("mods_compat"),
      std::make_pair(true,
                     std::string(R"([{"projectId":"a","conflicts":[],"requires":[],"ok":true}])")));
  EXPECT_EQ(call("mods_toggle", {{"projectId", "a"}, {"enabled", false}}),
            std::make_pair(true, mod(false)));
  EXPECT_EQ(call("mods_uninstall", {{"projectId", "a"}}), std::make_pair(true, std::string("[]")));

  auto app_answer = [&](std::string name, json::Value args) {
    return command::test_support::call_command(*table_, app, std::move(name), std::move(args));
  };
  // The mod was removed just above, so a second uninstall is a not_found error and not a quiet
  // success.
  const auto missing = app_answer("mods_uninstall", {{"projectId", "a"}});
  EXPECT_EQ(missing.kind, base::ErrorKind::not_found);
  const auto unknown = app_answer("mods_install", {{"projectId", "nope"}});
  EXPECT_EQ(unknown.kind, base::ErrorKind::not_found);
}

// A file host that drips the jar a byte at a time: the install ends as too
// slow with the client's text, keeps nothing, and the mods lock is free
// again.
TEST_F(ModsOnASlowHost, TricklingDownloadEndsAsTooSlow) {
  // A host apart from the mod site: the look-ups are answered at normal speed and only the jar is
  // slow.
  testkit::FakeHttpServer host;
  host.server().Get("/slow.jar", [](const httplib::Request&, httplib::Response& res) {
    // One byte per 100 ms is about 30 bytes in 3 seconds, under the 100 required. The bytes keep
    // coming, so the 20-second read time-out never sees a silent connection.
    testkit::set_trickling_content(res, std::chrono::milliseconds(100));
  });
  host.start();
  site.mod_with_file_at("slow", host.base_url() + "/slow.jar");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("mods_install", {{"projectId", "slow"}}),
            std::make_pair(false, std::string("verbinding met 127.0.0.1 te traag")));
  // Real time, not the fake clock. Ending before 20 seconds shows that the minimum rate stopped
  // the download and not the read time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  auto& lock = app->state<modrinth::ModsState>()->lock;
  // Would be false if the failed install still held the mutex. It is unlocked right after, since a
  // mutex must not be destroyed while locked.
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(extramods::load_extra_mods(
                  gamedir::test_support::checked_game_dir(gamedir::resolve_game_dir()))
                  .mods.empty());
  // The record and the folder are checked apart: a partial jar could stay behind without being
  // listed.
  EXPECT_FALSE(std::filesystem::exists(gamedir::resolve_game_dir() / "mods-extra" / "slow.jar"));
}
