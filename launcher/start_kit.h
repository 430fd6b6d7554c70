#pragma once

// What the window tests of a start share: a file served with stops where
// the test reads the page, a Java package whose java is a stand-in game, the
// launcher's own session, and the fake services a start fetches from, set
// up for the real launcher on the test's clock. Every address is 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/process/process.h"
#include "testing/accessible_text.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/fake_service.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/screenshot.h"
#include "testing/temp_env.h"

namespace start_kit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The launcher the window tests run, and where their screenshots go; the
// build gives these paths relative to the test's executable.
inline const fs::path kProgram =
    fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_HOOKS_EXE;
inline const std::string kApp = kProgram.filename().string();
inline const fs::path kShots =
    (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();

// How long a page may take to come up, or back after its web process went,
// on a machine loaded far beyond its cores. A passing run never waits this long.
inline constexpr auto kPageUp = 300s;
inline constexpr std::string_view kRefused = "http://127.0.0.1:1";
inline constexpr std::string_view kPlayer = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kReady = "Klaar om te spelen";

struct StopOptions {
  // Where it stops, in order, until the test lets it go on (before the
  // first piece that starts there or beyond). A test that reads the page at
  // a stop reads it standing still, however fast or slow the machine.
  std::vector<std::size_t> stops;
  bool length = true;  // false: its reply states no length
};

// A file served in pieces of 64 KiB that stops at set points until the test
// lets it go on; between them it comes as fast as the launcher takes it. A
// test reads the page only at the stops, so no reading depends on how fast
// the machine downloads or reads the page. What the server's handler reads
// is shared with it, so a reply still under way when the file goes finds it
// whole. A stop still held when the file goes is let go.
class FileWithStops {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  FileWithStops(testkit::FakeHttpServer& server, const std::string& path, std::string body,
                StopOptions options = {})
      : state_(std::make_shared<State>(std::move(body), std::move(options.stops))) {
    server.server().Get(path, [state = state_, length = options.length](const httplib::Request&,
                                                                        httplib::Response& res) {
      const auto piece = [state](std::size_t offset, httplib::DataSink& sink) {
        const std::string& body = state->body;
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        state->wait_at(offset);
        return sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
      };
      if (length) {
        res.set_content_provider(state->body.size(), "application/octet-stream",
                                 [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return piece(offset, sink);
                                 });
      } else {
        res.set_chunked_content_provider("application/octet-stream", piece);
      }
    });
  }
  ~FileWithStops() {
    std::lock_guard lock(state_->mutex);
    state_->gone = true;
    state_->cv.notify_all();
  }
  FileWithStops(const FileWithStops&) = delete;
  FileWithStops& operator=(const FileWithStops&) = delete;

  const std::string& body() const { return state_->body; }
  // The stop where it waits now; none while it runs.
  std::optional<std::size_t> stopped_at() {
    std::lock_guard lock(state_->mutex);
    if (state_->reached == state_->released) return std::nullopt;
    return state_->stops[state_->released];
  }
  // Lets it go on from the stop it waits at, or will come to next.
  void go_on() {
    std::lock_guard lock(state_->mutex);
    state_->released = std::min(state_->released + 1, state_->stops.size());
    state_->cv.notify_all();
  }

 private:
  struct State {
    State(std::string b, std::vector<std::size_t> s) : body(std::move(b)), stops(std::move(s)) {}
    // Held until the test lets it go, or the test has ended: never by time.
    void wait_at(std::size_t offset) {
      std::unique_lock lock(mutex);
      if (reached >= stops.size() || offset < stops[reached]) return;
      const std::size_t stop = reached++;
      cv.wait(lock, [&] { return released > stop || gone; });
    }
    const std::string body;
    const std::vector<std::size_t> stops;
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t reached = 0;   // stops come to
    std::size_t released = 0;  // stops let go
    bool gone = false;         // the test is over
  };
  std::shared_ptr<State> state_;
};

// A Java package whose java is the stand-in game: it notes that it runs and
// runs until `running` is gone (or the test's folder is), beside `filler`
// bytes that do not pack smaller. With `starts`, each start of it adds a
// line there.
inline std::string stand_in_runtime(const fs::path& root, const fs::path& running,
                                    std::size_t filler = 8 << 20, const fs::path& starts = {}) {
  const fs::path staging = root / "package";
  const fs::path java = staging / "jdk-99/bin/java";
  const std::string count = starts.empty() ? "" : "echo $$ >> '" + starts.string() + "'\n";
  testkit::write_text(java, "#!/bin/sh\n" + count + ": > '" + running.string() + "'\nwhile [ -e '" +
                                running.string() + "' ] && [ -e '" + root.string() +
                                "' ]; do /bin/sleep 0.05; done\n");
  fs::permissions(java, fs::perms::owner_all);
  testkit::write_text(staging / "jdk-99/lib/modules", crypto::random_bytes(filler));
  const fs::path package = root / "jre.tar.gz";
  auto packed = platform::run_process(
      {.program = "/bin/tar", .args = {"czf", package.string(), "-C", staging.string(), "jdk-99"}},
      {.time_limit = 60s});
  EXPECT_TRUE(packed && packed->status.success());
  return testkit::read_text(package);
}

// The launcher's own Microsoft session and account for as long as it lives
// (the credential store is the session bus's, which every test shares).
class OwnSession {
 public:
  OwnSession() {
    forget();
    const auth::Session session{"mc-at", 4'000'000'000,
                                auth::Profile{std::string(kPlayer), "Steve", std::nullopt}, "2535"};
    const auth::SecretStore& keyring = auth::test_support::shared_user_keyring();
    EXPECT_TRUE(auth::write_secret(keyring, auth::kSessionEntry, auth::session_to_json(session)));
    EXPECT_TRUE(auth::write_secret(keyring, auth::kRefreshTokenEntry, "rt"));
    auth::save_ms_identity(keyring, auth::MsIdentity{"StevesXbox", "2535", true});
    EXPECT_TRUE(accounts::AccountStore{keyring}.remember_azure_account(session).has_value());
  }
  ~OwnSession() { forget(); }
  OwnSession(const OwnSession&) = delete;
  OwnSession& operator=(const OwnSession&) = delete;

 private:
  static void forget() {
    const auth::SecretStore& keyring = auth::test_support::shared_user_keyring();
    accounts::AccountStore{keyring}.forget_azure_account(kPlayer);
    for (auto entry : {auth::kSessionEntry, auth::kRefreshTokenEntry, auth::kMsIdentityEntry})
      auth::delete_secret_entry(keyring, entry);
  }
};

// One file of the server's content in the manifest.
struct ServerFile {
  std::string path;  // below the game folder, e.g. "mods/stad.jar"
  std::string url;
  std::string body;  // for its hash
};

// The launcher manifest's text: the server's files, and the Java major the
// game needs.
inline std::string manifest(const std::vector<ServerFile>& files, int java) {
  std::string out = R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0","java":)" +
                    std::to_string(java) + R"(,"files":[)";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += (i ? "," : "") + std::string(R"({"path":")") + files[i].path + R"(","sha1":")" +
           crypto::sha1_hex(files[i].body) + R"(","url":")" + files[i].url + R"("})";
  }
  return out + "]}";
}

// The services a start fetches from: the game's version records, the loader
// and the launcher manifest at "/manifest.json" on `site`; the Java
// package at `package_url` (with its bytes) when the game needs one.
inline void serve_game(testkit::FakeService& site, const std::string& manifest_text,
                       const std::optional<std::pair<std::string, std::string>>& package = {}) {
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
  site.reply("/manifest.json", {200, manifest_text});
  if (package) {
    site.reply("/java/v3/assets/latest/99/hotspot",
               {200, R"([{"binary":{"package":{"link":")" + package->first + R"(","checksum":")" +
                         crypto::sha256_hex(package->second) + R"("}}}])"});
  }
}

// The launcher's configuration, settings and endpoints for a start from
// `site`, with the game server at `game_server_port`; every other service at
// the closed port. JAVA_HOME is unset: the machine's own Java (17 and 25)
// serves a game that needs no more, and a start downloads a newer one. The
// launcher runs on the test's clock, which stands still: however slow the
// machine, no page runs out of its time to get ready or to answer, and no
// download held at a stop is taken for one that stalled. It traces every
// change of its page, when the tests read it again.
inline void set_up_launcher(testkit::TempEnv& env, testkit::FakeService& site, int game_server_port,
                            bool background_download) {
  testkit::write_text(
      paths::app_data_dir() / "launcher.json",
      R"({"azureClientId":"proef-client","linkApiUrl":"","manifestUrl":")" +
          site.url("/manifest.json") + R"(","updateUrl":")" + std::string(kRefused) +
          R"(/update.json","servers":[{"name":"Proefserver","address":"127.0.0.1:)" +
          std::to_string(game_server_port) + R"("}]})");
  settings_file::Settings s = settings_file::default_settings();
  s.client_dir = (env.root() / "spel").string();
  s.background_download = background_download;
  s.welcomed = true;
  s.use_bundled_java = true;
  s.java_path = "";
  s.on_play = "tray";
  EXPECT_TRUE(settings_file::save_settings_file(s));
  std::string endpoints = "{";
  for (std::string_view name : {"ms_identity", "xbox_user_auth", "xbox_xsts", "minecraft_services",
                                "mojang_profiles", "mojang_sessions", "mojang_textures"})
    endpoints += "\"" + std::string(name) + "\":\"" + std::string(kRefused) + "\",";
  endpoints += R"("modrinth_api":")" + std::string(kRefused) + R"(/v2",)";
  endpoints += R"("mojang_version_manifest":")" + site.url("/mc/version_manifest_v2.json") + "\",";
  endpoints += R"("mojang_assets":")" + site.url("/objects") + "\",";
  endpoints += R"("fabric_meta":")" + site.url("/meta") + "\",";
  endpoints += R"("fabric_maven":")" + site.url("/maven/") + "\",";
  endpoints += R"("java_distribution":")" + site.url("/java") + "\"}";
  testkit::write_text(env.root() / "endpoints.json", endpoints);
  env.set("TM_TEST_ENDPOINTS", (env.root() / "endpoints.json").string());
  env.set("JAVA_HOME", std::nullopt);
  env.set("TM_TEST_CLOCK", (env.root() / "test-clock").string());
  // Each change of the page is traced: the test reads the page again then.
  env.set("TM_WEBSHELL_TRACE", "1");
}

// The line "<lead> · <step> · [<what has come> · ]<figure> %" in `page`:
// the whole line and its figure. `lead` and `step` are patterns.
inline std::optional<std::pair<std::string, int>> figure_line(const std::string& page,
                                                              const std::string& lead,
                                                              const std::string& step) {
  const std::regex line(lead + " · " + step + "(?: · [^\n]*?)? · ([0-9]+) %");
  std::smatch m;
  if (!std::regex_search(page, m, line)) return std::nullopt;
  return std::pair{m[0].str(), std::stoi(m[1].str())};
}

// What the window tests read at a stop: the line with a figure, the figure
// of its bar as a screen reader reads it at the same moment, and the whole
// page then.
struct Reading {
  std::string line;
  int figure = 0;
  std::optional<double> bar;
  std::string page;
};

// Waits until the line of `step` after `lead` shows `amount` in the page of
// `launcher`, and reads it with the bar called `bar` while the page stands
// still. `seen` hears every reading of the page meanwhile.
inline std::optional<Reading> read_at(const testkit::LauncherProcess& launcher,
                                      const std::string& lead, const std::string& step,
                                      std::string_view amount, std::string_view bar,
                                      const std::function<void(const std::string&)>& seen = {}) {
  std::optional<Reading> out;
  (void)launcher.eventually(
      [&] {
        const std::string before = testkit::accessible_text(kApp);
        if (seen) seen(before);
        const auto line = figure_line(before, lead, step);
        if (!line || line->first.find(amount) == std::string::npos) return false;
        const auto value = testkit::accessible_value(kApp, bar);
        if (testkit::accessible_text(kApp) != before) return false;
        out = Reading{line->first, line->second, value, before};
        return true;
      },
      kPageUp);
  return out;
}

// At each stop of `file`, the line of `step` showing that stop's amount,
// read with its bar; then the file goes on. `shot`: a screenshot at the
// last stop.
inline ::testing::AssertionResult read_stops(
    const testkit::LauncherProcess& launcher, FileWithStops& file, const std::string& lead,
    const std::string& step, const std::vector<std::string>& amounts, std::string_view bar,
    std::vector<Reading>& out, const std::function<void(const std::string&)>& seen = {},
    const std::optional<fs::path>& shot = {}) {
  for (const auto& amount : amounts) {
    auto at = read_at(launcher, lead, step, amount, bar, seen);
    if (!at)
      return ::testing::AssertionFailure() << "no line with " << amount << "\n"
                                           << testkit::accessible_text(kApp);
    out.push_back(*at);
    if (shot && &amount == &amounts.back()) (void)testkit::save_screenshot(*shot);
    file.go_on();
  }
  return ::testing::AssertionSuccess();
}

// The figures rise and each bar stands where its line says.
inline void expect_rising_and_equal(const std::vector<Reading>& readings) {
  for (std::size_t i = 0; i < readings.size(); ++i) {
    ASSERT_TRUE(readings[i].bar) << readings[i].line;
    EXPECT_EQ(static_cast<int>(*readings[i].bar), readings[i].figure) << readings[i].line;
    if (i > 0)
      EXPECT_LT(readings[i - 1].figure, readings[i].figure)
          << readings[i - 1].line << " then " << readings[i].line;
  }
}

// Ends the stand-in game that notes itself at `running`; true once the
// launcher's window is back and says the game is ready to play.
inline bool game_ended_and_ready(const testkit::LauncherProcess& launcher,
                                 const fs::path& running) {
  fs::remove(running);
  return launcher.eventually(
      [] {
        return testkit::launcher_windows().main_viewable &&
               testkit::accessible_text(kApp).find(kReady) != std::string::npos;
      },
      kPageUp);
}

}  // namespace start_kit
