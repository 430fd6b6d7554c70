// Every file the launcher reads from its data folder and from the game
// folder, each in turn replaced by something that can never be read as that
// file: a FIFO, a folder, a link to /dev/zero and a file of 1 GiB. The
// application is built afresh over it, as start-up builds it, and each
// command that reads the file answers within a bound, and with what it
// answers when the file is not there at all: the file's default. Nothing
// waits on a FIFO, reads a device endlessly or a large file whole.
//
// And every folder of the game folder that a command writes into, each in
// turn a link to a folder of canaries elsewhere: the command refuses with a
// sentence that names the folder, and nothing elsewhere changes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files/path_below.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/handler.h"
#include "launcher/src/paths/paths.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/hostile.h"
#include "testing/recording_opener.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::Hostile;
using webshell::Json;

struct Call {
  std::string command;
  Json args = Json::object();
};

enum class Folder { data, game };

struct Row {
  Folder folder;
  std::string file;
  std::vector<Call> calls;
};

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Knows no path at all: every service the commands ask answers 404.
    server.start();
    endpoints::Endpoints table = previous;
    for (const auto& field : endpoints::fields()) table.*field.member = server.base_url();
    endpoints::set_for_test(table);
  }
  void TearDown() override { endpoints::set_for_test(previous); }

  // The application as start-up builds it, every address on the local server.
  std::shared_ptr<testkit::FakeAppHandle> start_app() {
    auto app = std::make_shared<testkit::FakeAppHandle>();
    app->post_inline = true;
    config::LauncherConfig c = config::default_launcher_config();
    for (std::string* address : {&c.link_api_url, &c.news_url, &c.cosmetics_api_url, &c.friends_url,
                                 &c.update_url, &c.log_upload_url})
      *address = server.base_url();
    c.manifest_url = server.base_url() + "/manifest.json";
    c.servers.clear();
    auto client = http::Client::create(http::launcher_client_options());
    EXPECT_TRUE(client);
    lib::setup_app(app, lib::StartupData{{c, env.root()},
                                         std::nullopt,
                                         *client,
                                         std::make_shared<testkit::FakeClock>(),
                                         auth::test_support::MemoryStore(),
                                         false,
                                         1h,
                                         {}});
    return app;
  }

  // "ok <json>" or "error <text>"; a call that does not answer in time ends
  // the test program.
  std::string answer(const std::shared_ptr<testkit::FakeAppHandle>& app, const Call& call) {
    testkit::CapturedAnswer captured;
    testkit::run_bounded([&] {
      webshell::InvokeCall invoke;
      invoke.command = call.command;
      invoke.args = call.args;
      invoke.window = "main";
      invoke.respond = captured.responder();
      EXPECT_TRUE(lib::handle_invoke(app, std::move(invoke))) << call.command;
      EXPECT_TRUE(testkit::eventually([&] { return captured.get().has_value(); }, 50s));
    });
    if (!captured.get()) return "no answer";
    const auto [ok, text] = *captured.get();
    return (ok ? "ok " : "error ") + text;
  }

  fs::path folder(Folder which) {
    return which == Folder::data ? paths::app_data_dir() : gamedir::default_game_dir();
  }

  // Empty folders, past the first start (which saves settings of its own).
  void clear_folders() {
    fs::remove_all(folder(Folder::data));
    fs::remove_all(folder(Folder::game));
    fs::create_directories(folder(Folder::game));
    testkit::write_text(folder(Folder::data) / "hardware-preset.json", "{}");
  }

  testkit::TempEnv env;
  testkit::FakeHttpServer server;
  endpoints::Endpoints previous = endpoints::get();
};

TEST_F(HostileFiles, EveryReadFileAnswersAsIfItWereNotThere) {
  const Call voice{"voice_settings"};
  const std::vector<Row> rows = {
      {Folder::data, "settings.json", {{"get_settings"}, voice, {"mods_installed"}}},
      {Folder::data, "link.json", {{"link_status"}, {"accounts_list"}}},
      {Folder::data, "accounts-azure.json", {{"accounts_list"}}},
      {Folder::data, "emote-wheel.json", {{"wheel_get"}}},
      {Folder::data, "cosmetics-stub.json", {{"cosmetics_wallet"}, {"cosmetics_list"}}},
      {Folder::data, "cache/creators.json", {{"cosmetics_list"}}},
      {Folder::data, "skin-cache/steve.png", {{"skin_of", {{"name", "Steve"}}}}},
      {Folder::data, "manifest-cache.json", {{"mods_managed"}}},
      {Folder::game, "options.txt", {voice}},
      {Folder::game, "config/voicechat/voicechat-client.properties", {voice}},
      {Folder::game, "config/tavenmoor-client.properties", {{"get_settings"}}},
      {Folder::game,
       "config/tavenmoor-general.properties",
       {{"gallery_webhook"}, {"gallery_list"}}},
      {Folder::game, "config/iris.properties", {{"extras_status"}}},
      {Folder::game, "mods-extra/extra-mods.json", {{"mods_installed"}, {"extras_status"}}},
  };
  const testkit::Canaries canaries(env.root() / "outside", 10);
  for (const Row& row : rows) {
    std::vector<std::string> expected;
    clear_folders();
    {
      auto app = start_app();
      for (const Call& call : row.calls) expected.push_back(answer(app, call));
    }
    for (Hostile kind : testkit::kEveryUnreadable) {
      SCOPED_TRACE(row.file + " as " + testkit::name_of(kind));
      clear_folders();
      testkit::make_hostile(folder(row.folder) / row.file, kind, canaries);
      auto app = start_app();
      for (std::size_t i = 0; i < row.calls.size(); ++i)
        EXPECT_EQ(answer(app, row.calls[i]), expected[i]) << row.calls[i].command;
    }
  }
}

TEST_F(HostileFiles, EveryCommandThatWritesRefusesALinkInPlaceOfItsFolder) {
  clear_folders();
  const std::string settings = [&] {
    auto app = start_app();
    const std::string got = answer(app, {"get_settings"});
    EXPECT_TRUE(got.starts_with("ok ")) << got;
    return got.substr(3);
  }();
  const Call save_settings{"save_settings", {{"settings", Json::parse(settings)}}};
  const Call save_voice{"save_voice_settings", {{"voice", {{"pushToTalk", true}}}}};
  const Call set_webhook{"gallery_set_webhook", {{"url", "https://discord.com/api/webhooks/1/a"}}};
  const Call shaders_off{"set_shaders", {{"enabled", false}}};
  const std::vector<Row> rows = {
      {Folder::game, "config", {save_settings, save_voice, set_webhook, shaders_off}},
      {Folder::game, "config/voicechat", {save_voice}},
      {Folder::game,
       "mods-extra",
       {shaders_off,
        {"mods_uninstall", {{"projectId", "sodium"}}},
        {"mods_toggle", {{"projectId", "sodium"}, {"enabled", false}}},
        {"select_shader_pack"}}},
      {Folder::game, "clips", {{"gallery_reveal", {{"which", "clips"}}}}},
  };
  testkit::RecordingOpener opener;
  for (const Row& row : rows) {
    clear_folders();
    const testkit::Canaries canaries(env.root() / ("outside-" + std::to_string(&row - &rows[0])),
                                     10);
    const fs::path link = folder(row.folder) / row.file;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(canaries.folder(), link);
    const std::string refusal = base::not_a_folder_error(link).text();
    auto app = start_app();
    for (const Call& call : row.calls) {
      SCOPED_TRACE(row.file + ": " + call.command);
      const std::string got = answer(app, call);
      EXPECT_TRUE(got.starts_with("error ")) << got;
      EXPECT_NE(got.find(refusal), std::string::npos) << got;
      EXPECT_TRUE(canaries.untouched());
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_EQ(opener.opened(), std::vector<std::string>{});
}

}  // namespace
