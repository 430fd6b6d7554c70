#include "launcher/src/play/play_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/play/commands.h"
#include "launcher/src/play/fake_game_test_support.h"
#include "launcher/src/store/cosmetics_store.h"
#include "platform/process/process.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"

namespace play {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testkit::eventually;
using testkit::read_text;
using namespace test_support;

TEST_F(PlayFlow, InstallsStartsTheRealGameAndNothingTheSecondTime) {
  store_session(1);  // long expired: the flow renews it at the fake identity platform
  auto env = make_env();
  env.watch.count_games = game::WatchOptions().count_games;
  env.cosmetics = store::open_local_store(paths::app_data_dir(), state->clock);
  auto result = play(env, job);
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
  EXPECT_FALSE(shared.game.running.load());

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
  // No website link: the outfit comes from the local store, for the
  // session's player.
  const auto outfit = read_text(game_dir / "config/tavenmoor-cosmetics.json");
  EXPECT_THAT(outfit, HasSubstr("01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_THAT(outfit, HasSubstr("emote_zwaaien"));
  EXPECT_EQ(prefetch.get().state, events::PrefetchState::ready);
  auto seen_stages = stages();
  EXPECT_EQ(seen_stages.front(), "auth");
  EXPECT_EQ(seen_stages.back(), "launch");

  // Again: the stored session serves, and only the manifest is asked for.
  const auto before = files.seen().size();
  fs::remove(game_dir / "probe.txt");
  auto again = play(env, job);
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_TRUE(
      eventually([&] { return fs::exists(game_dir / "probe.txt"); }, std::chrono::seconds(90)));
  ASSERT_TRUE(eventually([&] { return !shared.game.running.load(); }, std::chrono::seconds(90)));
  auto seen = files.seen();
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back().path, "/manifest.json");
  EXPECT_EQ(services.seen("token").size(), 1u);
}

// A start whose downloads are a large server file that states no size and a
// Java package, both served at a steady pace: the figure the page gets moves
// with their bytes, each by its share (the Java download was taken to come
// before the server file's first byte), never back; a page that comes in the
// middle is sent the same figure; the game then starts with the new Java.
// The Java major is named by the manifest, or only by the game's version
// record, read once the game's own files are in.
class StartFigure : public PlayFlow, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(JavaNamedBy, StartFigure, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "TheManifest" : "TheVersionRecordOnly");
});

TEST_P(StartFigure, MovesWithTheBytesOfEachDownload) {
  const bool manifest_names_java = GetParam();
  if (!manifest_names_java) {
    record_java = 99;
    publish_game();
  }
  static constexpr std::size_t kPiece = 64 * 1024;
  const std::string server_file = crypto::random_bytes(128 * kPiece);
  // The Java package: a runtime whose java runs the real one, and a part of
  // the runtime that does not pack smaller.
  const fs::path staging = env.root() / "package";
  write_script(staging / "jdk-99/bin/java", "exec '" + java->string() + "' \"$@\"\n");
  testkit::write_text(staging / "jdk-99/lib/modules", crypto::random_bytes(32 * kPiece));
  const auto tar = find_on_path("tar");
  ASSERT_TRUE(tar);
  const fs::path package_file = env.root() / "jre.tar.gz";
  const auto packed = platform::run_process(
      {.program = *tar, .args = {"czf", package_file.string(), "-C", staging.string(), "jdk-99"}},
      {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(packed && packed->status.success());
  const std::string package = read_text(package_file);

  // Both at a steady pace; the package holds half way until the test has
  // looked at the page it would send a newcomer.
  std::mutex mutex;
  std::condition_variable cv;
  bool go_on = false;
  testkit::FakeHttpServer slow;
  const auto steady = [&](const std::string& body, bool hold) {
    return [&body, hold, &mutex, &cv, &go_on](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          body.size(), "application/octet-stream",
          [&body, hold, &mutex, &cv, &go_on](std::size_t offset, std::size_t,
                                             httplib::DataSink& sink) {
            if (hold && offset >= body.size() / 2) {
              std::unique_lock lock(mutex);
              cv.wait_for(lock, std::chrono::seconds(60), [&] { return go_on; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
          });
    };
  };
  slow.server().Get("/server-file.jar", steady(server_file, false));
  slow.server().Get("/jre.tar.gz", steady(package, true));
  slow.start();
  files.serve("/java/v3/assets/latest/99/hotspot",
              {R"([{"binary":{"package":{"link":")" + slow.base_url() +
               R"(/jre.tar.gz","checksum":")" + crypto::sha256_hex(package) + R"("}}}])"});
  // newer than any Java on this machine
  if (manifest_names_java) manifest["java"] = 99;
  manifest["files"].push_back({{"path", "mods/server-file.jar"},
                               {"sha1", crypto::sha1_hex(server_file)},
                               {"url", slow.base_url() + "/server-file.jar"}});
  serve_manifest();
  change_settings([](settings_file::Settings& s) {
    s.java_path = "";
    s.use_bundled_java = true;
  });
  // No Java of the machine to try: the search beside the downloads ends at once.
  env.set("JAVA_HOME", std::nullopt);
  env.set("PATH", (env.root() / "no-programs").string());

  store_session(kNow + 86'400);
  auto flow = make_env();
  manage_state();
  install::InstallProgressReporter reporter(app, &shared.progress);
  auto started = std::async(std::launch::async, [&] { return play(flow, {&reporter, {}}); });
  const auto broadcast = [&] {
    std::vector<Value> out;
    for (const auto& e : app->events())
      if (e.name == "install-progress" && e.window.empty()) out.push_back(e.payload);
    return out;
  };
  // The package holds at the first piece that starts past its half; once
  // every byte before that has come, no event moves until the test lets it.
  const std::size_t held_at = (package.size() / 2 + kPiece - 1) / kPiece * kPiece;
  ASSERT_TRUE(eventually([&] {
    const auto sent = broadcast();
    return !sent.empty() && sent.back()["stage"] == "java" &&
           sent.back().value("bytesDone", std::size_t{0}) == held_at;
  })) << base::json::write(Value(broadcast()));
  // A page that comes now is sent what the others last saw.
  const auto last = broadcast().back();
  repeat_start_progress(app, "main");
  std::vector<Value> repeated;
  for (const auto& e : app->events())
    if (e.name == "install-progress" && e.window == "main") repeated.push_back(e.payload);
  EXPECT_EQ(repeated, std::vector<Value>{last});
  {
    std::lock_guard lock(mutex);
    go_on = true;
  }
  cv.notify_all();
  auto result = started.get();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(
      eventually([&] { return fs::exists(game_dir / "probe.txt"); }, std::chrono::seconds(90)));

  const auto sent = broadcast();
  std::uint32_t before = 0;
  std::map<std::string, std::set<std::uint32_t>> moved;  // figures while bytes came
  std::map<std::string, std::uint32_t> end_of;
  for (const auto& p : sent) {
    ASSERT_TRUE(p.contains("percent")) << p.dump();
    const auto figure = p["percent"].get<std::uint32_t>();
    EXPECT_GE(figure, before) << p.dump();
    before = figure;
    const std::string stage = p["stage"];
    if (p.value("bytesDone", 0u) > 0) moved[stage].insert(figure);
    end_of[stage] = figure;
  }
  // Each download moved the figure through several steps; the server file
  // kept the larger share for the package that was to come.
  EXPECT_GE(moved["mods"].size(), 3u);
  EXPECT_GE(moved["java"].size(), 10u);
  EXPECT_LT(end_of["mods"], 50u);
  EXPECT_EQ(end_of["java"], 98u);
  EXPECT_EQ(sent.back()["stage"], "launch");
  EXPECT_EQ(sent.back()["percent"], 100);
  // Their bytes in all, as their replies announced them (the server's
  // small mod beside the large file).
  const std::size_t mods_total =
      server_file.size() + read_text(game_dir / "mods/zelk-core.jar").size();
  for (const auto& p : sent) {
    if (p["stage"] == "mods" && p.contains("bytesTotal"))
      EXPECT_EQ(p["bytesTotal"], mods_total) << p.dump();
    if (p["stage"] == "java" && p.contains("bytesTotal"))
      EXPECT_EQ(p["bytesTotal"], package.size()) << p.dump();
  }
  EXPECT_EQ(read_text(game_dir / "mods/server-file.jar"), server_file);
  EXPECT_TRUE(fs::exists(game_dir / "runtime/java-99/bin/java"));
}

// The play command reads the settings once for its whole flow, the game
// folder's one-time migration on a first run included.
TEST_F(FakeGame, OnePlayReadsTheSettingsOnce) {
  store_session(kNow + 86'400);
  (void)make_env();
  std::atomic<int> reads{0};
  state->read_settings = [&reads] {
    ++reads;
    return settings_file::load_settings();
  };
  state->game_dir_of = [](const settings_file::Settings& s) {
    return gamedir::resolve_game_dir(s);
  };
  manage_state();
  const auto table = command::test_support::made_table({commands()}, state->clock);
  ASSERT_FALSE(fs::exists(game_dir / ".tavenmoor-migrated"));
  for (const char* run : {"first run", "again"}) {
    SCOPED_TRACE(run);
    reads = 0;
    // The whole flow runs: the settings name a Java that is not there, so it
    // ends at the game's start.
    const auto answer = command::test_support::call_command(table, app, "play");
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.text, HasSubstr("Java starten mislukt (/nonexistent/java)"));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_TRUE(fs::exists(game_dir / ".tavenmoor-migrated"));
  }
}

// The refusals and gates that end before anything is installed.
class PlayGates : public FakeGame {
 protected:
  void SetUp() override {
    FakeGame::SetUp();
    loaded.values.manifest_url = "http://127.0.0.1:1/manifest.json";
  }
};

TEST_F(PlayGates, NoSessionWithoutOfficialLauncherFailsBeforeAnyProgress) {
  auto flow = make_env();
  auto result = play(flow, job);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), kOnlyThroughLauncherText);
  // Only the final error stage reaches the page, and the start is over.
  auto progress = app->payloads("install-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["stage"], "error");
  EXPECT_EQ(progress[0]["label"], "Fout: " + std::string(kOnlyThroughLauncherText));
  EXPECT_FALSE(shared.starting);
}

TEST_F(PlayGates, RefusedWhileAStartOrAGameRuns) {
  auto flow = make_env();
  shared.starting = true;
  auto busy = play(flow, job);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().text(), kStartRunningText);
  // The "--play" start ends without a trace and leaves the flag alone.
  play_in_background(flow, job);
  EXPECT_TRUE(shared.starting);
  shared.starting = false;

  // A game this launcher started, or one that runs from the game folder.
  shared.game.running = true;
  auto watched = play(flow, job);
  shared.game.running = false;
  ASSERT_FALSE(watched.has_value());
  EXPECT_EQ(watched.error().text(), kGameOpenText);
  flow.watch.count_games = [](const std::filesystem::path&) { return std::uint64_t{1}; };
  auto open = play(flow, job);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().text(), kGameOpenText);
  EXPECT_TRUE(app->payloads("install-progress").empty());
  EXPECT_FALSE(shared.starting);
}

TEST_F(PlayGates, BackgroundPassGates) {
  {  // official mode that is not allowed: nothing at all
    auto e = make_env();
    run_prefetch(e);
    EXPECT_TRUE(app->payloads("prefetch-progress").empty());
  }
  loaded.values.allow_official_launcher = true;
  state.reset();
  auto e = make_env();

  // The install lock held by a start: no trace.
  install_lock.lock();
  run_prefetch(e);
  EXPECT_TRUE(app->payloads("prefetch-progress").empty());
  EXPECT_TRUE(app->payloads("server-offline").empty());
  install_lock.unlock();

  // A start in progress or a game running: no trace, and the lock is free again.
  const std::vector<std::pair<std::string, std::function<void(bool)>>> busy = {
      {"a start in progress", [&](bool on) { shared.starting = on; }},
      {"the game-running flag", [&](bool on) { shared.game.running = on; }},
      {"a game process of the folder",
       [&](bool on) {
         e.watch.count_games = [on](const fs::path&) { return std::uint64_t{on ? 1u : 0u}; };
       }},
  };
  for (const auto& [name, set_busy] : busy) {
    SCOPED_TRACE(name);
    set_busy(true);
    run_prefetch(e);
    set_busy(false);
    EXPECT_TRUE(app->payloads("prefetch-progress").empty());
    EXPECT_TRUE(app->payloads("server-offline").empty());
    EXPECT_TRUE(install_lock.try_lock());
    install_lock.unlock();
  }

  // A manifest server that cannot be reached, and no cache: a failed pass.
  run_prefetch(e);
  EXPECT_EQ(app->payloads("server-offline").back(), true);
  // The failed pass says so, with the failure as every failure travels.
  const auto failed = prefetch.get();
  EXPECT_EQ(failed.state, events::PrefetchState::error);
  EXPECT_EQ(failed.label, "Bijwerken lukte niet, Spelen probeert het opnieuw");
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->kind, base::ErrorKind::offline) << failed.failure->message;
  EXPECT_TRUE(install_lock.try_lock());
  install_lock.unlock();

  // Background downloads switched off: "off", and the lock is never taken.
  settings_file::Settings off = settings_file::load_settings();
  off.background_download = false;
  ASSERT_TRUE(settings_file::save_settings_file(off).has_value());
  install_lock.lock();
  run_prefetch(e);
  install_lock.unlock();
  EXPECT_EQ(prefetch.get(), (install::PrefetchStatus{events::PrefetchState::off, 0, ""}));
}

// The running program's loop of background passes: 8 s after start-up, then
// 1800 s after the end of each pass, on the runtime's clock (here the test's
// one clock, which the passes read too, so no real time goes by).
TEST_F(PlayGates, BackgroundPassesAfterEightSecondsThenEveryHalfHour) {
  official_mode();  // a pass that needs no session; its manifest server is away
  (void)make_env();
  auto clock = std::make_shared<testkit::FakeClock>(kNow * 1000);
  async::Runtime runtime({.task_threads = 1, .clock = clock});
  manage_state();
  const auto passes = [this] {
    std::size_t n = 0;
    for (const auto& p : app->payloads("prefetch-progress"))
      n += p["label"] == "Bijwerken…" ? 1 : 0;
    return n;
  };
  const auto round_ends = [&](std::size_t n) {
    return eventually([&] {
             return passes() == n && prefetch.get().state == events::PrefetchState::error;
           }) &&
           eventually([&] { return clock->waiting() == 1; });
  };

  start_background_prefetch_loop(app, call_on(runtime, *clock), [] { return false; });
  clock->advance(std::chrono::milliseconds(7999));
  EXPECT_TRUE(
      testkit::holds_throughout([&] { return passes() == 0; }, std::chrono::milliseconds(50)));
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(round_ends(1));
  clock->advance(std::chrono::seconds(1799));
  EXPECT_TRUE(
      testkit::holds_throughout([&] { return passes() == 1; }, std::chrono::milliseconds(50)));
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(round_ends(2));

  // Signed in only for the game client: no pass, and the loop ends (the
  // first loop's next pass stays the one timer waiting).
  async::Runtime quiet_runtime({.task_threads = 1, .clock = clock});
  start_background_prefetch_loop(app, call_on(quiet_runtime, *clock), [] { return true; });
  ASSERT_TRUE(eventually([&] { return clock->waiting() == 2; }));
  clock->advance(std::chrono::seconds(8));
  EXPECT_TRUE(eventually([&] { return clock->waiting() == 1; }));
  EXPECT_TRUE(
      testkit::holds_throughout([&] { return passes() == 2; }, std::chrono::milliseconds(50)));
  runtime.shutdown();
}

// A start or a pass whose job is stopped ends as a failure and fetches nothing.
TEST_F(PlayGates, AStoppedJobEndsTheFlowAndThePass) {
  official_mode();
  auto flow = make_env();
  std::stop_source stop;
  stop.request_stop();
  auto result = play(flow, {&page, stop.get_token()});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "gestopt");
  EXPECT_EQ(labels().back(), "Fout: gestopt");
  EXPECT_FALSE(shared.starting);

  run_prefetch(flow, stop.get_token());
  EXPECT_EQ(prefetch.get().state, events::PrefetchState::error);
  EXPECT_TRUE(files.seen().empty());
}

// A start whose work never runs because the launcher is closing (its runtime
// has shut down) ends as stopped, and says so.
TEST_F(PlayGates, AStartOnAClosingLauncherIsStopped) {
  official_mode();
  async::Runtime closing({.task_threads = 1});
  closing.shutdown();
  auto flow = make_env(&closing);
  auto result = play(flow, {&page, {}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), base::Error(base::ErrorKind::stopped, "gestopt"));
  EXPECT_EQ(labels().back(), "Fout: gestopt");
}

// Hosts that drip their bytes, on a client with small limits: the launcher
// manifest (a small document) ends at the whole-request limit, a game file
// (which has no such limit) at the minimum rate, and a large one that keeps
// just above it at the shared rate. The start ends with the
// client's text, and its claim and the install lock are free again.
TEST_F(FakeGame, TricklingHostsEndTheStart) {
  store_session(kNow + 86'400);
  testkit::FakeHttpServer slow;
  slow.server().Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // A game file drips no more than its stated size, so only its pace can end it.
    if (req.path.starts_with("/objects/")) {
      testkit::set_trickling_content(res, std::chrono::milliseconds(500), 11);
    } else if (req.path.starts_with("/steady/")) {
      // Above the minimum rate, far too slow for the asset's size.
      testkit::set_trickling_content(res, std::chrono::milliseconds(100), 100'000, 15);
    } else {
      testkit::set_trickling_content(res, std::chrono::milliseconds(100));
    }
  });
  slow.start();
  http::ClientOptions options = http::launcher_client_options();
  options.timeout = std::chrono::seconds(3);
  options.read_timeout = std::chrono::seconds(20);
  options.min_rate = {100, std::chrono::seconds(2)};
  options.shared_rate = {2000, std::chrono::seconds(4)};  // after the whole-request limit
  client = *http::Client::create(options);

  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"launcher manifest",
       [&] { loaded.values.manifest_url = slow.base_url() + "/manifest.json"; },
       "127.0.0.1 antwoordde niet op tijd"},
      // The large asset before the small one, while nothing of the game is
      // in place yet.
      {"large asset just above the minimum rate",
       [&] {
         loaded.values.manifest_url = files.url("/manifest.json");
         asset = std::string(100'000, 'x');
         publish_game();
         endpoints::Endpoints table = endpoints::get();
         table.mojang_assets = slow.base_url() + "/steady";
         endpoints::set_for_test(table);
       },
       "verbinding met 127.0.0.1 te traag"},
      {"asset",
       [&] {
         endpoints::Endpoints table = endpoints::get();
         table.mojang_assets = slow.base_url() + "/objects";
         endpoints::set_for_test(table);
       },
       "verbinding met 127.0.0.1 te traag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto flow = make_env();
    const auto start = std::chrono::steady_clock::now();
    auto result = play(flow, job);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text(), HasSubstr(c.error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(shared.starting);
    EXPECT_TRUE(install_lock.try_lock());
    install_lock.unlock();
  }
}

}  // namespace
}  // namespace play
