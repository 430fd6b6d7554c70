#include "launcher/src/play/play_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/crypto/crypto.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/ms/fake_services_test_support.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings/file/settings.h"
#include "platform/process/process.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"

namespace play {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using ::testing::HasSubstr;
using testing_support::eventually;
using testing_support::read_text;
using testing_support::write_text;

constexpr const char* kProbeSource = R"(import java.nio.file.*;
public class Probe {
  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder();
    for (String a : args) out.append("arg=").append(a).append('\n');
    out.append("token=").append(System.getProperty("tavenmoor.launchToken")).append('\n');
    out.append("dir=").append(System.getProperty("user.dir")).append('\n');
    out.append("home=").append(System.getenv("HOME")).append('\n');
    Files.writeString(Paths.get("probe.txt"), out.toString());
  }
}
)";

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return fs::canonical(candidate);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

const std::string kVersion = "1.0-test";
const std::string kLoader = "0.16.0";

// A small game on fake services: a version whose client jar is a real jar
// holding the Probe class, a loader profile naming Probe as main class, one
// asset, and a launcher manifest with one server file.
class PlayFlow : public auth::ms::test_support::ServicesTest {
 protected:
  void SetUp() override {
    javac = find_on_path("javac");
    jar_tool = find_on_path("jar");
    java = find_on_path("java");
    if (!javac || !java || !jar_tool)
      GTEST_SKIP() << "javac, jar or java is not installed (scripts/setup installs it)";
    client_jar = build_probe_jar();

    saved_ = endpoints::get();
    endpoints::Endpoints table = endpoints::get();
    table.mojang_version_manifest = files.url("/mc/version_manifest_v2.json");
    table.mojang_assets = files.url("/objects");
    table.fabric_meta = files.url("/meta");
    table.fabric_maven = files.url("/maven/");
    table.mojang_profiles = files.url("/profiles");
    endpoints::set_for_test(table);
    publish_game();

    settings::Settings s = settings::default_settings();
    s.clientDir = game_dir.string();
    s.javaPath = java->string();
    s.useBundledJava = false;
    s.onPlay = "tray";
    // A small heap: the default one is reserved and touched up front, which
    // on a busy machine takes longer than the game itself.
    s.ramMb = 1024;
    ASSERT_TRUE(settings::save_settings_file(s).has_value());

    loaded.config.manifestUrl = files.url("/manifest.json");
    loaded.config.azureClientId = "client-1";
    loaded.config.authMode = "own-azure";
    loaded.baseDir = env.root();
    app->post_inline = true;
  }
  void TearDown() override {
    if (java) endpoints::set_for_test(saved_);
  }

  std::string build_probe_jar() {
    const fs::path src = env.root() / "probe-src";
    write_text(src / "Probe.java", kProbeSource);
    auto compiled = platform::run_process(
        {.program = *javac,
         .args = {"-d", (src / "classes").string(), (src / "Probe.java").string()},
         .stdout_to = platform::Output::capture,
         .stderr_to = platform::Output::capture},
        {.time_limit = std::chrono::seconds(90)});
    EXPECT_TRUE(compiled && compiled->status.success());
    auto packed = platform::run_process(
        {.program = *jar_tool,
         .args = {"cf", (src / "probe.jar").string(), "-C", (src / "classes").string(), "."},
         .stdout_to = platform::Output::capture,
         .stderr_to = platform::Output::capture},
        {.time_limit = std::chrono::seconds(90)});
    EXPECT_TRUE(packed && packed->status.success());
    return read_text(src / "probe.jar");
  }

  void publish_game() {
    files.serve("/client.jar", {client_jar});
    const std::string asset = "asset bytes";
    const std::string asset_hash = crypto::sha1_hex(asset);
    files.serve("/objects/" + asset_hash.substr(0, 2) + "/" + asset_hash, {asset});
    Value index = Value::object();
    index["objects"]["minecraft/lang/nl.json"] = {{"hash", asset_hash}, {"size", asset.size()}};
    const std::string index_text = index.dump();
    files.serve("/indexes/7.json", {index_text});

    Value record = Value::object();
    record["id"] = kVersion;
    record["mainClass"] = "net.minecraft.client.main.Main";
    record["javaVersion"] = {{"majorVersion", 17}};
    record["libraries"] = Value::array();
    record["downloads"]["client"] = {{"url", files.url("/client.jar")},
                                     {"sha1", crypto::sha1_hex(client_jar)}};
    record["assetIndex"] = {
        {"id", "7"}, {"url", files.url("/indexes/7.json")}, {"sha1", crypto::sha1_hex(index_text)}};
    record["arguments"] = Value::parse(
        R"({"jvm":["-cp","${classpath}"],"game":["--username","${auth_player_name}","--gameDir","${game_directory}"]})");
    const std::string record_text = record.dump();
    files.serve("/v/1.0-test.json", {record_text});
    Value versions = Value::parse(R"({"latest":{},"versions":[]})");
    versions["versions"].push_back({{"id", kVersion},
                                    {"url", files.url("/v/1.0-test.json")},
                                    {"sha1", crypto::sha1_hex(record_text)}});
    files.serve("/mc/version_manifest_v2.json", {versions.dump()});
    files.serve("/meta/1.0-test/0.16.0/profile/json",
                {R"({"id":"fabric-loader-0.16.0-1.0-test","mainClass":"Probe","libraries":[]})"});

    const std::string mod = "server mod";
    files.serve("/files/zelk-core.jar", {mod});
    Value manifest = Value::object();
    manifest["version"] = "1";
    manifest["minecraft"] = kVersion;
    manifest["fabricLoader"] = kLoader;
    manifest["files"] = Value::array();
    manifest["files"].push_back({{"path", "mods/zelk-core.jar"},
                                 {"sha1", crypto::sha1_hex(mod)},
                                 {"url", files.url("/files/zelk-core.jar")}});
    files.serve("/manifest.json", {manifest.dump()});
  }

  void store_session(std::uint64_t expires_at) {
    auth::Session s{"old-at", expires_at,
                    auth::Profile{auth::ms::test_support::kPlayerId, "Steve", std::nullopt},
                    "2535"};
    ASSERT_TRUE(auth::write_secret(auth::kSessionEntry, auth::session_to_json(s)).has_value());
    ASSERT_TRUE(auth::write_secret(auth::kRefreshTokenEntry, "rt-old").has_value());
    ASSERT_TRUE(accounts::remember_azure_account(s).has_value());
  }

  PlayEnv make_env() {
    if (!state) state = std::make_shared<command::Services>(loaded, client);
    PlayEnv e{app, *state, prefetch, offline, nullptr, {}};
    e.watch.poll_interval = std::chrono::milliseconds(20);
    e.watch.after_game = [](const webshell::AppHandlePtr&) {};
    e.official_places = {};
    return e;
  }

  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& p : app->payloads("install-progress"))
      out.push_back(p["stage"].get<std::string>());
    return out;
  }

  std::optional<fs::path> javac, jar_tool, java;
  std::string client_jar;
  install::fakes::FakeFileServer files;
  config::LoadedConfig loaded;
  std::shared_ptr<command::Services> state;
  install::PrefetchStatusCell prefetch;
  install::ServerOfflineFlag offline;
  std::shared_ptr<testing_support::FakeAppHandle> app =
      std::make_shared<testing_support::FakeAppHandle>();
  fs::path game_dir = env.root() / "game";
  endpoints::Endpoints saved_;
};

TEST_F(PlayFlow, InstallsStartsTheRealGameAndNothingTheSecondTime) {
  store_session(1);  // long expired: the flow renews it at the fake identity platform
  auto env = make_env();
  auto result = play(env);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(play_result_json(*result).dump(),
            R"({"mode":"own-azure","launcher":null,"profileFiles":[]})");
  EXPECT_EQ(services.seen("token").size(), 1u);

  // The game ran, and the watcher brought the launcher back.
  ASSERT_TRUE(
      eventually([&] { return app->payloads("game-state").size() >= 2; }, std::chrono::seconds(90)))
      << read_text(game_dir / "laatste-start.log");
  auto states = app->payloads("game-state");
  EXPECT_TRUE(states.front()["running"].get<bool>());
  EXPECT_FALSE(states.back()["running"].get<bool>());
  EXPECT_FALSE(game::game_running_flag.load());

  const std::string probe = read_text(game_dir / "probe.txt");
  EXPECT_THAT(probe, HasSubstr("dir=" + game_dir.string()));
  EXPECT_THAT(probe, HasSubstr("arg=--username\narg=Steve\n"));
  EXPECT_THAT(probe, HasSubstr("arg=--quickPlayMultiplayer\n"));
  EXPECT_THAT(probe, ::testing::ContainsRegex("token=[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\n"));
  EXPECT_EQ(read_text(game_dir / "mods/zelk-core.jar"), "server mod");
  const auto props = read_text(game_dir / "config/tavenmoor-client.properties");
  EXPECT_THAT(props, HasSubstr("quality.tier=laag\n"));
  EXPECT_THAT(props, HasSubstr("launcher.token=\n"));
  EXPECT_EQ(
      fs::status(game_dir / "config/tavenmoor-client.properties").permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(prefetch.get().state, "ready");
  auto seen_stages = stages();
  EXPECT_EQ(seen_stages.front(), "auth");
  EXPECT_EQ(seen_stages.back(), "launch");

  // Again: the stored session serves, and only the manifest is asked for.
  const auto before = files.seen().size();
  fs::remove(game_dir / "probe.txt");
  auto again = play(env);
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_TRUE(
      eventually([&] { return fs::exists(game_dir / "probe.txt"); }, std::chrono::seconds(90)));
  ASSERT_TRUE(
      eventually([&] { return !game::game_running_flag.load(); }, std::chrono::seconds(90)));
  auto seen = files.seen();
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back().path, "/manifest.json");
  EXPECT_EQ(services.seen("token").size(), 1u);
}

}  // namespace
}  // namespace play

namespace play {
namespace {

// The refusals and gates that end before anything is installed.
class PlayGates : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::Settings s = settings::default_settings();
    s.clientDir = (env.root() / "game").string();
    ASSERT_TRUE(settings::save_settings_file(s).has_value());
    loaded.config.manifestUrl = "http://127.0.0.1:1/manifest.json";
    loaded.config.authMode = "own-azure";
    loaded.config.azureClientId = "client-1";
  }
  PlayEnv make_env() {
    if (!state) state = std::make_shared<command::Services>(loaded, client);
    PlayEnv e{app, *state, prefetch, offline, nullptr, {}};
    e.watch.count_games = [](const std::filesystem::path&) { return std::uint64_t{0}; };
    return e;
  }

  testing_support::TempEnv env;
  auth::test_support::MemoryStore store;
  http::Client client = auth::ms::test_support::test_client();
  config::LoadedConfig loaded;
  std::shared_ptr<command::Services> state;
  install::PrefetchStatusCell prefetch;
  install::ServerOfflineFlag offline;
  std::shared_ptr<testing_support::FakeAppHandle> app =
      std::make_shared<testing_support::FakeAppHandle>();
};

TEST_F(PlayGates, NoSessionWithoutOfficialLauncherFailsBeforeAnyProgress) {
  auto env_ = make_env();
  auto result = play(env_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kOnlyThroughLauncherText);
  // Only the final error stage reaches the page, and the start is over.
  auto progress = app->payloads("install-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["stage"], "error");
  EXPECT_EQ(progress[0]["label"], "Fout: " + std::string(kOnlyThroughLauncherText));
  EXPECT_FALSE(state->starting);
}

TEST_F(PlayGates, RefusedWhileAStartOrAGameRuns) {
  auto env_ = make_env();
  state->starting = true;
  auto busy = play(env_);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), kStartRunningText);
  // The "--play" start ends without a trace and leaves the flag alone.
  play_in_background(env_);
  EXPECT_TRUE(state->starting);
  state->starting = false;

  env_.watch.count_games = [](const std::filesystem::path&) { return std::uint64_t{1}; };
  auto open = play(env_);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error(), kGameOpenText);
  EXPECT_TRUE(app->payloads("install-progress").empty());
  EXPECT_FALSE(state->starting);
}

TEST_F(PlayGates, BackgroundPassGates) {
  {  // official mode that is not allowed: nothing at all
    auto e = make_env();
    run_prefetch(e);
    EXPECT_TRUE(app->payloads("prefetch-progress").empty());
  }
  loaded.config.allowOfficialLauncher = true;
  state.reset();
  auto e = make_env();

  // The install lock held by a start: no trace.
  state->install_lock.lock();
  run_prefetch(e);
  EXPECT_TRUE(app->payloads("prefetch-progress").empty());
  EXPECT_TRUE(app->payloads("server-offline").empty());
  state->install_lock.unlock();

  // A manifest server that cannot be reached, and no cache: a failed pass.
  run_prefetch(e);
  EXPECT_EQ(app->payloads("server-offline").back(), true);
  EXPECT_EQ(prefetch.get(), (install::PrefetchStatus{
                                "error", 0, "Bijwerken lukte niet, Spelen probeert het opnieuw"}));
  EXPECT_TRUE(state->install_lock.try_lock());
  state->install_lock.unlock();

  // Background downloads switched off: "off", and the lock is never taken.
  settings::Settings off = settings::load_settings();
  off.backgroundDownload = false;
  ASSERT_TRUE(settings::save_settings_file(off).has_value());
  state->install_lock.lock();
  run_prefetch(e);
  state->install_lock.unlock();
  EXPECT_EQ(prefetch.get(), (install::PrefetchStatus{"off", 0, ""}));
}

}  // namespace
}  // namespace play
