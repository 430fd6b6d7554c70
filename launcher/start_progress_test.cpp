// The real launcher, signed in with its own Microsoft session, pressing
// Spelen against fake services on 127.0.0.1: the start's downloads are a
// large server file that states no size and a Java package, both served at a
// steady pace. The test reads the start's line the way a screen reader does.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/fake_game_server.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/process/process.h"
#include "testing/accessible_text.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/fake_service.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

// Named, so it shares a unit with the other window tests of this program.
namespace start_progress {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::eventually;

// The build gives these paths relative to this test's executable.
const fs::path kLauncher = fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_HOOKS_EXE;
const std::string kApp = kLauncher.filename().string();
const fs::path kArtifacts =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();

// How long a page may take to come up, or back after its web process went,
// on a machine loaded far beyond its cores. A passing run never waits this long.
constexpr auto kPageUp = 300s;
constexpr std::string_view kClosed = "http://127.0.0.1:1";
constexpr std::string_view kPlayer = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kReady = "Klaar om te spelen";

// A file served at a steady pace, 64 KiB every 40 ms (1.6 MB/s, slow enough
// for a screen reader's view to see it move), that can stop part way until
// the test lets it go on.
class SteadyFile {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  SteadyFile(testkit::FakeHttpServer& server, const std::string& path, std::string body,
             std::optional<std::size_t> hold_at = std::nullopt)
      : body_(std::move(body)), hold_at_(hold_at) {
    server.server().Get(path, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (hold_at_ && offset >= *hold_at_) {
                                   std::unique_lock lock(mutex_);
                                   held_ = true;
                                   cv_.wait_for(lock, kPageUp, [this] { return go_on_; });
                                 }
                                 std::this_thread::sleep_for(40ms);
                                 return sink.write(body_.data() + offset,
                                                   std::min(kPiece, body_.size() - offset));
                               });
    });
  }
  ~SteadyFile() { go_on(); }
  const std::string& body() const { return body_; }
  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void go_on() {
    {
      std::lock_guard lock(mutex_);
      go_on_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::string body_;
  std::optional<std::size_t> hold_at_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool go_on_ = false;
};

// A Java package whose java is the stand-in game: it notes that it runs and
// runs until `running` is gone (or the test's folder is), beside a part that
// does not pack smaller.
std::string stand_in_runtime(const fs::path& root, const fs::path& running) {
  const fs::path staging = root / "package";
  const fs::path java = staging / "jdk-99/bin/java";
  testkit::write_text(java, "#!/bin/sh\n: > '" + running.string() + "'\nwhile [ -e '" +
                                running.string() + "' ] && [ -e '" + root.string() +
                                "' ]; do /bin/sleep 0.05; done\n");
  fs::permissions(java, fs::perms::owner_all);
  testkit::write_text(staging / "jdk-99/lib/modules", crypto::random_bytes(8 << 20));
  const fs::path package = root / "jre.tar.gz";
  auto packed = platform::run_process(
      {.program = "/bin/tar", .args = {"czf", package.string(), "-C", staging.string(), "jdk-99"}},
      {.time_limit = 60s});
  EXPECT_TRUE(packed && packed->status.success());
  return testkit::read_text(package);
}

// The launcher's own session and account, removed again after the test (the
// credential store is the session bus's, which every test shares).
class StartProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    TearDown();
    const auth::Session session{"mc-at", 4'000'000'000,
                                auth::Profile{std::string(kPlayer), "Steve", std::nullopt}, "2535"};
    ASSERT_TRUE(auth::write_secret(auth::kSessionEntry, auth::session_to_json(session)));
    ASSERT_TRUE(auth::write_secret(auth::kRefreshTokenEntry, "rt"));
    auth::save_ms_identity(auth::MsIdentity{"StevesXbox", "2535", true});
    ASSERT_TRUE(accounts::AccountStore{}.remember_azure_account(session).has_value());
  }
  void TearDown() override {
    accounts::AccountStore{}.forget_azure_account(kPlayer);
    for (auto entry : {auth::kSessionEntry, auth::kRefreshTokenEntry, auth::kMsIdentityEntry})
      auth::delete_secret_entry(entry);
  }
  testkit::TempEnv env;
};

// The figure of the line "Stap … · <what has come> · <figure> %" of `step`.
std::optional<std::pair<std::string, int>> start_line(const std::string& page,
                                                      const std::string& step) {
  const std::regex line("Stap [0-9] van 9 · " + step + " · ([^\n]*?) · ([0-9]+) %");
  std::smatch m;
  if (!std::regex_search(page, m, line)) return std::nullopt;
  return std::pair{m[0].str(), std::stoi(m[2].str())};
}

TEST_F(StartProgress, TheBarMovesWithTheBytesAndAPageLoadedAgainShowsTheSameFigure) {
  env.set("TM_WEBSHELL_TRACE", "1");
  // The windows' page clock stands still: however slow the machine, no page
  // runs out of its time to get ready or to answer, and only the test's own
  // loss loads the page again.
  env.set("TM_TEST_PAGE_CLOCK", (env.root() / "page-clock").string());
  testkit::FakeGameServer game_server;
  testkit::FakeHttpServer slow;
  const fs::path running = env.root() / "spel-loopt";
  // 30 MB that state no size; it stops at 12 MB until the test has loaded the page again.
  SteadyFile server_file(slow, "/stad.jar", crypto::random_bytes(30 << 20), 12 << 20);
  // The Java package stops half way until the test has seen where the bar stands.
  const std::string runtime = stand_in_runtime(env.root(), running);
  SteadyFile package(slow, "/jre.tar.gz", runtime, runtime.size() / 2);
  slow.start();

  testkit::FakeService site;
  const std::string jar = "geen echte jar";
  const std::string index = R"({"objects":{}})";
  site.reply("/client.jar", {200, jar});
  site.reply("/indexes/7.json", {200, index});
  const std::string record =
      R"({"id":"1.0-test","mainClass":"net.minecraft.client.main.Main",)"
      R"("javaVersion":{"majorVersion":17},"libraries":[],)"
      R"("downloads":{"client":{"url":")" +
      site.url("/client.jar") + R"(","sha1":")" + crypto::sha1_hex(jar) +
      R"("}},"assetIndex":{"id":"7","url":")" + site.url("/indexes/7.json") + R"(","sha1":")" +
      crypto::sha1_hex(index) +
      R"("},"arguments":{"jvm":["-cp","${classpath}"],"game":["--gameDir","${game_directory}"]}})";
  site.reply("/v/1.0-test.json", {200, record});
  site.reply(
      "/mc/version_manifest_v2.json",
      {200, R"({"latest":{},"versions":[{"id":"1.0-test","url":")" + site.url("/v/1.0-test.json") +
                R"(","sha1":")" + crypto::sha1_hex(record) + R"("}]})"});
  site.reply("/meta/1.0-test/0.16.0/profile/json",
             {200, R"({"id":"fabric-loader-0.16.0-1.0-test","mainClass":"M","libraries":[]})"});
  site.reply("/manifest.json",
             {200, R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0","java":99,)"
                   R"("files":[{"path":"mods/stad.jar","sha1":")" +
                       crypto::sha1_hex(server_file.body()) + R"(","url":")" + slow.base_url() +
                       R"(/stad.jar"}]})"});
  site.reply(
      "/java/v3/assets/latest/99/hotspot",
      {200, R"([{"binary":{"package":{"link":")" + slow.base_url() +
                R"(/jre.tar.gz","checksum":")" + crypto::sha256_hex(package.body()) + R"("}}}])"});

  testkit::write_text(
      paths::app_data_dir() / "launcher.json",
      R"({"azureClientId":"proef-client","linkApiUrl":"","manifestUrl":")" +
          site.url("/manifest.json") + R"(","updateUrl":")" + std::string(kClosed) +
          R"(/update.json","servers":[{"name":"Proefserver","address":"127.0.0.1:)" +
          std::to_string(game_server.port()) + R"("}]})");
  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = (env.root() / "spel").string();
  s.background_download = false;
  s.welcomed = true;
  s.use_bundled_java = true;
  s.java_path = "";
  s.on_play = "tray";
  ASSERT_TRUE(settings_file::save_settings_file(s));
  std::string endpoints = "{";
  for (std::string_view name : {"ms_identity", "xbox_user_auth", "xbox_xsts", "minecraft_services",
                                "mojang_profiles", "mojang_sessions", "mojang_textures"})
    endpoints += "\"" + std::string(name) + "\":\"" + std::string(kClosed) + "\",";
  endpoints += R"("modrinth_api":")" + std::string(kClosed) + R"(/v2",)";
  endpoints += R"("mojang_version_manifest":")" + site.url("/mc/version_manifest_v2.json") + "\",";
  endpoints += R"("mojang_assets":")" + site.url("/objects") + "\",";
  endpoints += R"("fabric_meta":")" + site.url("/meta") + "\",";
  endpoints += R"("fabric_maven":")" + site.url("/maven/") + "\",";
  endpoints += R"("java_distribution":")" + site.url("/java") + "\"}";
  testkit::write_text(env.root() / "endpoints.json", endpoints);
  env.set("TM_TEST_ENDPOINTS", (env.root() / "endpoints.json").string());
  // The machine's own Java is older than the manifest asks for: the start downloads one.
  env.set("JAVA_HOME", std::nullopt);

  auto launcher = testkit::LauncherProcess::start({.program = kLauncher,
                                                   .stderr_file = env.root() / "launcher.err",
                                                   .working_dir = env.root()});
  auto trace = [&] { return testkit::read_text(env.root() / "launcher.err"); };
  auto page = [] { return testkit::accessible_text(kApp); };
  ASSERT_TRUE(eventually(
      [&] {
        return !launcher.running() || (testkit::launcher_windows().main_viewable &&
                                       testkit::press_accessible(kApp, "Spelen"));
      },
      kPageUp))
      << page() << trace();
  ASSERT_TRUE(launcher.running()) << trace();

  // The server file: the line says what has come of 30 MB and the figure
  // rises with it; nothing says the game is ready.
  std::vector<std::pair<std::string, int>> seen;
  std::string shown;
  std::optional<std::string> ready_too_soon;
  const auto watch_ready = [&] {
    if (!ready_too_soon && shown.find(kReady) != std::string::npos) ready_too_soon = shown;
  };
  ASSERT_TRUE(eventually(
      [&] {
        shown = page();
        watch_ready();
        if (auto line = start_line(shown, "ZELK-mods en pack"))
          if (seen.empty() || seen.back() != *line) seen.push_back(*line);
        return !launcher.running() ||
               (server_file.held() && shown.find("12,0 MB van 30,0 MB") != std::string::npos);
      },
      kPageUp))
      << shown << trace();
  ASSERT_TRUE(launcher.running()) << "ended with " << launcher.wait(0ms).value_or(-1) << "\n"
                                  << trace();
  ASSERT_GE(seen.size(), 3u) << shown;
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].second, seen[i].second);
  EXPECT_LT(seen.front().second, seen.back().second);
  const auto held = start_line(shown, "ZELK-mods en pack");
  ASSERT_TRUE(held);
  // The package still to come keeps its share: 12 of 30 MB would be 42 % of
  // the way without it, 18 % with it (less when the search beside the
  // downloads, which finds the machine's older Java, told of it late).
  EXPECT_LT(held->second, 35) << held->first;
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-start-bytes.png"));

  // The page's web process goes: the page loaded again shows the same line.
  for (pid_t pid : testkit::child_processes(launcher.pid(), "WebKitWebProces"))
    ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually(
      [&] {
        const std::string t = trace();
        std::size_t n = 0;
        for (auto at = t.find(" main main_ready"); at != std::string::npos;
             at = t.find(" main main_ready", at + 1))
          ++n;
        return n >= 2;
      },
      kPageUp))
      << trace();
  EXPECT_TRUE(eventually([&] { return page().find(held->first) != std::string::npos; }, kPageUp))
      << held->first << "\n"
      << page();
  server_file.go_on();

  // Half the Java package: the bar has moved on from the server file, with
  // the package's own share still ahead of it.
  std::optional<std::pair<std::string, int>> java_line;
  ASSERT_TRUE(eventually(
      [&] {
        shown = page();
        watch_ready();
        java_line = start_line(shown, "Java 99 downloaden");
        return package.held() && java_line;
      },
      kPageUp))
      << shown << trace();
  EXPECT_GT(java_line->second, held->second) << java_line->first;
  EXPECT_LT(java_line->second, 98) << java_line->first;
  EXPECT_FALSE(ready_too_soon) << *ready_too_soon;
  package.go_on();
  ASSERT_TRUE(eventually([&] { return fs::exists(running); }, kPageUp)) << page() << trace();

  // The game runs with the downloaded Java; once it ends the launcher comes
  // back, and only now is the game ready to play.
  fs::remove(running);
  EXPECT_TRUE(eventually(
      [&] {
        return testkit::launcher_windows().main_viewable &&
               page().find(kReady) != std::string::npos;
      },
      kPageUp))
      << page() << trace();
  EXPECT_TRUE(testkit::save_screenshot(kArtifacts / "launcher-start-bytes-ready.png"));
  EXPECT_TRUE(fs::exists(env.root() / "spel/runtime/java-99/bin/java"));
}

}  // namespace
}  // namespace start_progress
