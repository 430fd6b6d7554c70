// tm-invoke against fake services: the answer line, the error line with its
// exit status, the events, and refusals of its own arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto/crypto.h"
#include "launcher/tm_invoke_outcome.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/launcher_process.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::LauncherProcess;

// The build gives tm-invoke's path relative to this test's executable.
const fs::path kInvoke = fs::read_symlink("/proc/self/exe").parent_path() / TM_INVOKE_EXE;

using tm_invoke_test::Outcome;

struct TmInvoke : ::testing::Test {
  testkit::TempEnv env;
  testkit::FakeHttpServer server;

  Outcome invoke(std::vector<std::string> args) {
    return tm_invoke_test::run_to_end({.program = kInvoke,
                                       .args = std::move(args),
                                       .stderr_file = env.root() / "invoke.err",
                                       .stdout_file = env.root() / "invoke.out"});
  }
  fs::path endpoints_file(const std::string& json, const std::string& name = "endpoints.json") {
    fs::path file = env.root() / name;
    testkit::write_text(file, json);
    return file;
  }
};

TEST_F(TmInvoke, AnswerComesFromTheFakeServicesNamedInTheEndpointsFile) {
  const std::string png = std::string("\x89PNG", 4) + "beeld";
  const std::string id = "0123456789abcdef0123456789abcdef";
  server.server().Get("/users/profiles/minecraft/Steve", [&](const auto&, auto& res) {
    res.set_content(R"({"id":")" + id + R"(","name":"Steve"})", "application/json");
  });
  server.server().Get("/session/minecraft/profile/" + id, [&](const auto&, auto& res) {
    const std::string textures =
        R"({"textures":{"SKIN":{"url":")" + server.base_url() + R"(/texture/abc"}}})";
    res.set_content(R"({"id":")" + id + R"(","properties":[{"name":"textures","value":")" +
                        crypto::base64_encode(textures) + R"("}]})",
                    "application/json");
  });
  server.server().Get("/texture/abc",
                      [&](const auto&, auto& res) { res.set_content(png, "image/png"); });
  server.start();
  const fs::path table =
      endpoints_file(R"({"mojang_profiles":")" + server.base_url() + R"(","mojang_sessions":")" +
                     server.base_url() + R"(","mojang_textures":")" + server.base_url() + R"("})");

  Outcome run = invoke({"--endpoints", table.string(), "skin_of", R"({"name":"Steve"})"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The answer, then the launcher's word that the profile services answered.
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                "\"data:image/png;base64," + crypto::base64_encode(png) + "\"",
                R"({"event":"service-state","payload":{"service":"signin","reachable":true}})"}));
}

TEST_F(TmInvoke, ErrorTextExitsWithOneAndEventsFollowAsLines) {
  // A package with the right checksum that is no archive: the download
  // goes through, then the unpacking fails.
  const std::string package(64 * 1024, 'x');
  server.server().Get(R"(/v3/assets/latest/(\d+)/hotspot)", [&](const auto&, auto& res) {
    res.set_content(R"([{"binary":{"package":{"link":")" + server.base_url() +
                        R"(/pkg","checksum":")" + crypto::sha256_hex(package) + R"("}}}])",
                    "application/json");
  });
  server.server().Get(
      "/pkg", [&](const auto&, auto& res) { res.set_content(package, "application/gzip"); });
  server.start();
  const fs::path table = endpoints_file(R"({"java_distribution":")" + server.base_url() + R"("})");

  Outcome run = invoke({"--endpoints", table.string(), "download_java"});
  EXPECT_EQ(run.code, 1) << run.err;
  ASSERT_GE(run.lines.size(), 2u) << run.err;
  // The first line is the command's own error text with what the page
  // decides by beside it.
  EXPECT_FALSE(run.lines[0].starts_with("{")) << run.lines[0];
  // A package that does not unpack is the Java service's.
  EXPECT_TRUE(run.lines[0].ends_with(" [server java]")) << run.lines[0];
  // The word that the Java service answered; no start's progress.
  EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.end()),
            std::vector<std::string>{
                R"({"event":"service-state","payload":{"service":"java","reachable":true}})"});
}

// `play` through the official launcher (a script on PATH) that starts a
// stand-in game; with --wait-for-game the tool stays until that game has
// ended and its watcher has brought the launcher back.
TEST_F(TmInvoke, WaitForGameStaysUntilTheStartedGameHasEnded) {
  const fs::path root = env.root();
  const fs::path bin = root / "bin";
  const fs::path game_dir = env.data_home() / ".zelk";
  const fs::path running = root / "game-running";
  const fs::path stop = root / "stop-game";
  // The stand-in game: a process named java with the game folder in its
  // arguments, as the watcher counts them; it runs until told to stop, or
  // until the test's folder is gone (a test that failed before telling it).
  testkit::write_text(bin / "java", "#!/bin/sh\ntouch '" + running.string() + "'\nwhile [ ! -e '" +
                                        stop.string() + "' ] && [ -e '" + root.string() +
                                        "' ]; do sleep 0.05; done\n");
  testkit::write_text(
      bin / "minecraft-launcher",
      "#!/bin/sh\n'" + (bin / "java").string() + "' --gameDir '" + game_dir.string() + "' &\n");
  for (const char* name : {"java", "minecraft-launcher"})
    fs::permissions(bin / name, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  testkit::write_text(root / "manifest.json",
                      R"({"version":"1","minecraft":"1.0-test","fabricLoader":"0.16.0",)"
                      R"("files":[]})");
  testkit::write_text(
      env.data_home() / "ZELK RP/launcher.json",
      R"({"authMode":"official-launcher","allowOfficialLauncher":true,"manifestUrl":")" +
          (root / "manifest.json").string() + R"("})");
  server.server().Get("/meta/1.0-test/0.16.0/profile/json", [](const auto&, auto& res) {
    res.set_content(R"({"id":"fabric-loader-0.16.0-1.0-test","mainClass":"Probe","libraries":[]})",
                    "application/json");
  });
  server.start();
  const fs::path table = endpoints_file(R"({"fabric_meta":")" + server.base_url() + R"(/meta"})");

  auto p =
      LauncherProcess::start({.program = kInvoke,
                              .args = {"--endpoints", table.string(), "--wait-for-game", "play"},
                              .stderr_file = root / "invoke.err",
                              .stdout_file = root / "invoke.out"});
  ASSERT_TRUE(testkit::eventually([&] { return fs::exists(running) || !p.running(); }))
      << p.stderr_text();
  ASSERT_TRUE(fs::exists(running)) << p.stdout_text() << p.stderr_text();
  // While the game runs the tool stays, its answer not yet printed. (The
  // watcher of an official-launcher start looks for the game every 3 s, so
  // the game also has to outlive a few of its looks.)
  EXPECT_TRUE(testkit::holds_throughout([&] { return p.running(); }, 7s));
  EXPECT_EQ(p.stdout_text(), "");

  testkit::write_text(stop, "");
  EXPECT_EQ(p.wait(60s), 0) << p.stderr_text();
  std::vector<std::string> lines;
  std::istringstream out(p.stdout_text());
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with(R"({"mode":"official-launcher",)")) << lines[0];
  std::vector<std::string> game_states;
  for (const auto& line : lines) {
    if (line.starts_with(R"({"event":"game-state",)")) game_states.push_back(line);
  }
  EXPECT_EQ(game_states, (std::vector<std::string>{
                             R"({"event":"game-state","payload":{"running":true,"mode":"tray"}})",
                             R"({"event":"game-state","payload":{"running":false,"mode":""}})"}));
}

TEST_F(TmInvoke, RefusalsAndFailuresOnTheFirstLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // first line of standard output
    std::string err;  // part of standard error
  };
  const std::vector<Case> cases = {
      {{"no_such_command"}, 1, "Command no_such_command not found", ""},
      // A failure says what the page decides by beside its text.
      {{"open_url", "{}"},
       1,
       "invalid args `url` for command `open_url`: command open_url missing required key url "
       "[invalid]",
       ""},
      {{"--endpoints",
        endpoints_file(R"({"java_distribution":"http://127.0.0.1:9"})", "closed.json").string(),
        "download_java"},
       1,
       "geen verbinding met 127.0.0.1 [offline java]",
       ""},
      {{}, 2, "", "usage: tm-invoke"},
      {{"get_settings", "[1]"}, 2, "", "ARGS-JSON is not a JSON object"},
      {{"get_settings", "{"}, 2, "", "ARGS-JSON: "},
      {{"--endpoints"}, 2, "", "--endpoints needs a file"},
      {{"--endpoints", endpoints_file(R"({"nergens":"http://127.0.0.1:1"})").string(),
        "get_settings"},
       2,
       "",
       "no endpoint named \"nergens\""},
      {{"get_settings", "{}", "extra"}, 2, "", "at most one JSON object"},
  };
  for (const auto& c : cases) {
    Outcome run = invoke(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(run.code, c.code) << joined;
    EXPECT_EQ(run.lines.empty() ? "" : run.lines[0], c.out) << joined;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << joined << "\n" << run.err;
  }
  // A known command with a bad argument answers the handler's own text.
  Outcome run = invoke({"skin_of", R"({"name":5})"});
  EXPECT_EQ(run.code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].starts_with("invalid args `name` for command `skin_of`: "))
      << run.lines[0];
}

}  // namespace
