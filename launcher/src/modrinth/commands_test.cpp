#include "launcher/src/modrinth/commands.h"

#include <gtest/gtest.h>

#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/registry/extra_mods.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace json = base::json;
using modrinth::test_support::FakeModSite;
using testkit::CapturedAnswer;

namespace {

class ModsCommands : public ::testing::Test {
 protected:
  explicit ModsCommands(http::ClientOptions options = modrinth::test_support::short_limits()) {
    config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
    loaded.values.minecraft_version = "1.21.1";
    loaded.values.manifest_url = (env.root() / "no-manifest.json").string();
    services = std::make_shared<command::Services>(loaded, *http::Client::create(options));
    services->endpoints.modrinth_api = site.api();
    services->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
    app->manage(services);
    app->manage(std::make_shared<modrinth::ModsState>());
    auto made = command::Registry::create({modrinth::commands()});
    EXPECT_TRUE(made) << made.error();
    registry_ = std::move(*made);
  }

  CapturedAnswer start(std::string name, json::Value args = json::Value::object()) {
    CapturedAnswer answer;
    webshell::InvokeCall call;
    call.command = std::move(name);
    call.args = std::move(args);
    call.window = "main";
    call.respond = answer.responder();
    EXPECT_TRUE(registry_->dispatch(app, std::move(call)));
    return answer;
  }
  std::pair<bool, std::string> call(std::string name, json::Value args = json::Value::object()) {
    CapturedAnswer answer = start(std::move(name), std::move(args));
    EXPECT_TRUE(testkit::eventually([&] { return answer.get().has_value(); }));
    return answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  }

  testkit::TempEnv env;
  FakeModSite site;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Services> services;

 private:
  std::optional<command::Registry> registry_;
};

// Requests end at a whole-request limit of two seconds; the read time-out
// is far off.
class ModsOnASlowHost : public ModsCommands {
 protected:
  ModsOnASlowHost() : ModsCommands(options()) {}
  static http::ClientOptions options() {
    http::ClientOptions o = modrinth::test_support::short_limits();
    o.timeout = std::chrono::seconds(2);
    o.read_timeout = std::chrono::seconds(20);
    return o;
  }
};

}  // namespace

TEST_F(ModsCommands, InstallAndListThroughTheRegistry) {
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
  CapturedAnswer second = start("mods_install", {{"projectId", "a"}});
  ASSERT_TRUE(testkit::eventually([&] { return first.get() && second.get(); }));
  ASSERT_TRUE(first.get()->first) << first.get()->second;
  ASSERT_TRUE(second.get()->first) << second.get()->second;
  const auto mods = modrinth::load_extra_mods(gamedir::resolve_game_dir()).mods;
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(second.get()->second, modrinth::write_installed_mods(mods));
  EXPECT_EQ(call("mods_installed"), std::make_pair(true, modrinth::write_installed_mods(mods)));

  EXPECT_EQ(call("mods_install", {{"projectId", "nope"}}),
            std::make_pair(false, std::string("Project nope bestaat niet op Modrinth")));
}

TEST_F(ModsCommands, PolicyAnswer) {
  auto [ok, text] = call("mod_policy");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, json::write(config::mod_policy_json(config::default_mod_policy())));
  EXPECT_TRUE(text.starts_with(R"({"mode":"blocklist","blocked":[{"slug":"xaeros-minimap",)"))
      << text;
}

TEST_F(ModsCommands, SearchThroughTheRegistry) {
  site.json(
      "/v2/search?query=a+b&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%"
      "22%5D%2C%5B%22client_side%3Arequired%22%2C%22client_side%3Aoptional%22%5D%5D&limit=30&"
      "offset=30&index=relevance",
      {{"hits", json::Value::array({{{"project_id", "x"}}})}, {"total_hits", 31}});
  auto [ok, text] = call("mods_search", {{"query", "a b"}, {"category", ""}, {"offset", 30}});
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(text.starts_with(R"({"hits":[{"projectId":"x",)")) << text;
  EXPECT_TRUE(text.ends_with(R"(],"total":31})")) << text;
}

TEST_F(ModsCommands, ExtrasSwitchAnswersTheStatus) {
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
  EXPECT_EQ(call("set_voice_chat", {{"enabled", false}}), std::make_pair(true, on));
}

TEST_F(ModsCommands, ClearingTheShaderPackWithoutAnArgument) {
  // Absent counts as null: the choice is cleared and Iris told shaders are off.
  auto [ok, text] = call("select_shader_pack");
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(text.starts_with(R"({"shaders":false,"shaderPack":null,)")) << text;
  EXPECT_EQ(testkit::read_text(gamedir::resolve_game_dir() / "config" / "iris.properties"),
            "enableShaders=false\n");
  EXPECT_EQ(call("select_shader_pack", {{"projectId", 5}}).first, false);
}

TEST_F(ModsCommands, VoiceSettingsRoundTrip) {
  EXPECT_EQ(call("save_voice_settings", {{"voice", {{"volume", "hard"}}}}).first, false);
  EXPECT_EQ(call("save_voice_settings",
                 {{"voice", {{"pushToTalk", false}, {"pttKey", "key.keyboard.v"}, {"volume", 3}}}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(call("voice_settings"),
            std::make_pair(true, std::string(R"({"pushToTalk":false,"pttKey":"key.keyboard.v",)"
                                             R"("volume":2.0,"micAmplification":1.0,)"
                                             R"("activationThreshold":-50.0,"muted":false,)"
                                             R"("microphone":"","speaker":""})")));
}

// A file host that drips the jar a byte at a time: the install ends at the
// whole-request limit with the client's text, keeps nothing, and the mods
// lock is free again.
TEST_F(ModsOnASlowHost, TricklingDownloadEndsAtTheTotalLimit) {
  testkit::FakeHttpServer host;
  host.server().Get("/slow.jar", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, std::chrono::milliseconds(100));
  });
  host.start();
  site.mod_with_file_at("slow", host.base_url() + "/slow.jar");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("mods_install", {{"projectId", "slow"}}),
            std::make_pair(false, std::string("127.0.0.1 antwoordde niet op tijd")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(services->mods_lock.try_lock());
  services->mods_lock.unlock();
  EXPECT_TRUE(modrinth::load_extra_mods(gamedir::resolve_game_dir()).mods.empty());
  EXPECT_FALSE(std::filesystem::exists(gamedir::resolve_game_dir() / "mods-extra" / "slow.jar"));
}
