#pragma once

// Test fixture pieces of the play tests: a small synthetic game on a local
// file server (version record, client jar, one asset, the loader profile and
// a launcher manifest with one server mod), the identity services of the
// sign-in tests, and the play environment over a fake app.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/command/command.h"
#include "launcher/src/game/game_watch.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "launcher/src/workenv/late_reads.h"
#include "platform/process/process.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"

namespace play::test_support {

namespace fs = std::filesystem;
using base::json::Value;

inline const std::string kVersion = "1.0-test";
inline const std::string kLoader = "0.16.0";
inline const std::string kFabricId = "fabric-loader-0.16.0-1.0-test";
// Seconds since 1970 of the fixture's wall clock.
inline constexpr std::uint64_t kNow = 1'700'000'000;

// The fixture's time: the wall clock stands at kNow; the steady time is the
// real one, which the shared runtime's timers follow.
class StillWallClock final : public base::Clock {
 public:
  std::int64_t unix_millis() const override { return std::int64_t{kNow} * 1000; }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now();
  }
};

inline std::optional<fs::path> find_on_path(const std::string& name) {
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

// Writes an executable shell script.
inline void write_script(const fs::path& file, const std::string& body) {
  testkit::write_text(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// The synthetic game on the fake services, the settings pointing at a game
// folder of the test, and a configuration in own-azure mode. Normal-mode
// starts need a Java: PlayFlow below brings a real one.
class FakeGame : public signin::ms::test_support::ServicesTest {
 protected:
  void SetUp() override { set_up_game("not a jar: this game is never run"); }
  void TearDown() override {
    if (saved_) endpoints::set_for_test(*saved_);
    // A watcher a test started must be done before the next test.
    EXPECT_TRUE(testkit::eventually([this] { return !shared.game.running.load(); },
                                    std::chrono::seconds(60)));
  }

  void set_up_game(std::string jar) {
    client_jar = std::move(jar);
    saved_ = endpoints::get();
    endpoints::Endpoints table = endpoints::get();
    table.mojang_version_manifest = files.url("/mc/version_manifest_v2.json");
    table.mojang_assets = files.url("/objects");
    table.fabric_meta = files.url("/meta");
    table.fabric_maven = files.url("/maven/");
    table.mojang_profiles = files.url("/profiles");
    table.java_distribution = files.url("/java");
    endpoints::set_for_test(table);
    publish_game();

    change_settings([&](settings_file::Settings& s) {
      s.client_dir = game_dir.string();
      s.java_path = "/nonexistent/java";
      s.use_bundled_java = false;
      s.on_play = "tray";
      s.tier = "laag";
      // A small heap: the default one is reserved and touched up front,
      // which on a busy machine takes longer than the game itself.
      s.ram_mb = 1024;
    });

    loaded.values.manifest_url = files.url("/manifest.json");
    loaded.values.azure_client_id = "client-1";
    loaded.values.auth_mode = "own-azure";
    loaded.base_dir = env.root();
    app->post_inline = true;
  }

  void change_settings(const std::function<void(settings_file::Settings&)>& change) {
    settings_file::Settings s = settings_file::load_settings();
    change(s);
    ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  }

  // A file of the fake server, with its SHA-1, as the manifest lists it.
  Value served_file(const std::string& path, const std::string& bytes) {
    files.serve("/files/" + path, {bytes});
    return {
        {"path", path}, {"sha1", crypto::sha1_hex(bytes)}, {"url", files.url("/files/" + path)}};
  }

  void publish_game() {
    files.serve("/client.jar", {client_jar});
    const std::string asset_hash = crypto::sha1_hex(asset);
    files.serve("/objects/" + asset_hash.substr(0, 2) + "/" + asset_hash, {asset});
    Value index = Value::object();
    index["objects"]["minecraft/lang/nl.json"] = {{"hash", asset_hash}, {"size", asset.size()}};
    const std::string index_text = index.dump();
    files.serve("/indexes/7.json", {index_text});

    Value record = Value::object();
    record["id"] = kVersion;
    record["mainClass"] = "net.minecraft.client.main.Main";
    record["javaVersion"] = {{"majorVersion", record_java}};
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
                {R"({"id":")" + kFabricId + R"(","mainClass":"Probe","libraries":[]})"});

    manifest = Value::object();
    manifest["version"] = "1";
    manifest["minecraft"] = kVersion;
    manifest["fabricLoader"] = kLoader;
    manifest["files"] = Value::array();
    manifest["files"].push_back(served_file("mods/zelk-core.jar", "server mod"));
    serve_manifest();
  }
  void serve_manifest() { files.serve("/manifest.json", {manifest.dump()}); }
  // The Java major the game's version record names (publish_game again after a change).
  std::uint32_t record_java = 17;
  // The one asset of the game's index (publish_game again after a change).
  std::string asset = "asset bytes";

  // The launcher's own sign-in, good until `expires_at`.
  void store_session(std::uint64_t expires_at) {
    auth::Session s{"old-at", expires_at,
                    auth::Profile{signin::ms::test_support::kPlayerId, "Steve", std::nullopt},
                    "2535"};
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(s)).has_value());
    ASSERT_TRUE(auth::write_secret(store, auth::kRefreshTokenEntry, "rt-old").has_value());
    ASSERT_TRUE(account_store->remember_azure_account(s).has_value());
  }

  // Play through the official Minecraft Launcher (no session, allowed).
  void official_mode() {
    loaded.values.auth_mode = "official-launcher";
    loaded.values.allow_official_launcher = true;
  }

  // The environment over the current configuration: a new one after a
  // change of `loaded`. The wall clock stands at kNow; no game runs; the
  // official launcher is nowhere. The work runs on `runtime` (the process's
  // own when none).
  PlayEnv make_env(async::Runtime* runtime = nullptr) {
    // A watcher of an earlier environment's game still reads its clock.
    if (state) retired_.push_back(state);
    state = std::make_shared<command::Shared>(loaded, client, std::make_shared<StillWallClock>(),
                                              store);
    if (runtime) state->runtime = runtime;
    state->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
    state->endpoints = endpoints::get();
    PlayEnv e{
        app,    call_on(*state->runtime), install_lock, game_folder, java_locks, prefetch, offline,
        shared, *account_store,           nullptr,      {}};
    e.game_dir = state->resolve_game_dir();
    e.watch.poll_interval = std::chrono::milliseconds(20);
    e.watch.wait_limit = std::chrono::milliseconds(200);
    e.watch.count_games = [](const fs::path&) { return std::uint64_t{0}; };
    e.watch.after_game = [](const webshell::AppHandlePtr&, const fs::path&) {};
    e.official_places = {};
    e.java_search.system_roots = {};
    return e;
  }

  // The work environment a command call would give, on `runtime`.
  workenv::WorkEnv call_on(async::Runtime& runtime) { return call_on(runtime, *state->clock); }
  // The same on `clock` (the one clock of a test whose runtime runs on it).
  workenv::WorkEnv call_on(async::Runtime& runtime, const base::Clock& clock) {
    auto call = state->work_env();
    return workenv::WorkEnv{call.config,
                            call.http_client,
                            call.endpoints,
                            runtime,
                            clock,
                            call.secrets,
                            workenv::LateReads::settings_reader(call),
                            workenv::LateReads::game_dir_resolver(call)};
  }

  // The services and the play's shared state and locks as the running
  // program registers them with its app.
  void manage_state() {
    command::register_shared(app, state);
    app->manage(std::shared_ptr<install::PrefetchStatusCell>(state, &prefetch));
    app->manage(std::shared_ptr<install::ServerOfflineFlag>(state, &offline));
    app->manage(std::shared_ptr<PlayState>(state, &shared));
    app->manage(account_store);
    app->manage(std::shared_ptr<install::InstallLock>(state, &install_lock));
    app->manage(std::shared_ptr<gamedir_move::GameFolderState>(state, &game_folder));
    app->manage(std::shared_ptr<java::RuntimeLocks>(state, &java_locks));
  }

  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& p : app->payloads("install-progress"))
      out.push_back(p["stage"].get<std::string>());
    return out;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& p : app->payloads("install-progress"))
      out.push_back(p["label"].get<std::string>());
    return out;
  }
  // Whether anything under `prefix` was asked of the file server.
  bool fetched_under(const std::string& prefix) {
    for (const auto& s : files.seen())
      if (s.path.starts_with(prefix)) return true;
    return false;
  }
  std::string launcher_log() { return testkit::read_text(paths::logs_dir() / "launcher.log"); }
  std::string client_properties() {
    return testkit::read_text(game_dir / "config/tavenmoor-client.properties");
  }

  std::string client_jar;
  Value manifest;
  install::test_support::FakeFileServer files;
  config::LoadedConfig loaded;
  std::shared_ptr<command::Shared> state;
  install::PrefetchStatusCell prefetch;
  install::ServerOfflineFlag offline;
  PlayState shared;
  install::InstallLock install_lock;
  gamedir_move::GameFolderState game_folder;
  java::RuntimeLocks java_locks;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  // The page's progress, as the play command reports it.
  install::InstallProgressReporter page{app};
  async::JobContext job{&page, {}};
  fs::path game_dir = env.root() / "game";

 private:
  std::optional<endpoints::Endpoints> saved_;
  std::vector<std::shared_ptr<command::Shared>> retired_;
};

// A client jar holding a Probe class that writes its arguments, launch token,
// working folder and HOME to probe.txt; the settings name a real Java.
class PlayFlow : public FakeGame {
 protected:
  void SetUp() override {
    javac = find_on_path("javac");
    jar_tool = find_on_path("jar");
    java = find_on_path("java");
    if (!javac || !java || !jar_tool)
      GTEST_SKIP() << "javac, jar or java is not installed (scripts/setup installs it)";
    set_up_game(build_probe_jar());
    change_settings([&](settings_file::Settings& s) { s.java_path = java->string(); });
  }

  std::string build_probe_jar() {
    static constexpr const char* kProbeSource = R"(import java.nio.file.*;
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
    const fs::path src = env.root() / "probe-src";
    testkit::write_text(src / "Probe.java", kProbeSource);
    auto run = [](const fs::path& program, std::vector<std::string> args) {
      auto done = platform::run_process({.program = program,
                                         .args = std::move(args),
                                         .stdout_to = platform::Output::capture,
                                         .stderr_to = platform::Output::capture},
                                        {.time_limit = std::chrono::seconds(90)});
      EXPECT_TRUE(done && done->status.success());
    };
    run(*javac, {"-d", (src / "classes").string(), (src / "Probe.java").string()});
    run(*jar_tool, {"cf", (src / "probe.jar").string(), "-C", (src / "classes").string(), "."});
    return testkit::read_text(src / "probe.jar");
  }

  std::optional<fs::path> javac, jar_tool, java;
};

}  // namespace play::test_support
