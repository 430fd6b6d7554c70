#include "launcher/src/logupload/log_upload.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result/result.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "testing/fake_http_server.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using logupload::redact_log_line;
using testkit::read_text;
using testkit::write_text;

const std::string k40(40, 'a');
const std::string k39(39, 'b');

TEST(Redact, WordTable) {
  const std::string b64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+/abc";  // 40, with "+" and "/"
  ASSERT_EQ(b64.size(), 40u);
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.5:25565,", "<ip>:25565,"},
      {"(192.168.1.20)", "(<ip>)"},
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"999.1.1.1", "<ip>"},
      {"1.20.4.1", "<ip>"},  // a four-group version looks like an address
      {"1.2.3", "1.2.3"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"1..3.4", "1..3.4"},
      {"1.2.3.4567", "1.2.3.4567"},
      {"", ""},
      {"---", "---"},
      {k40, "<verborgen>"},
      {k39, k39},
      {"\"" + k40 + "\"==", "\"<verborgen>\"=="},
      {"abc-def_ghi.jkl" + std::string(25, 'x'), "<verborgen>"},
      {k39 + "+", k39 + "+"},  // the "+" is outside the core
      // Base64 with "+" and "/" and its padding.
      {b64, "<verborgen>"},
      {b64 + "==", "<verborgen>=="},
      {"aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbb.c", "aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbb.c"},
      // name=token and name:token keep the name.
      {"token=" + k40, "token=<verborgen>"},
      {"apiKey:" + b64 + "=", "apiKey:<verborgen>="},
      {"Authorization:\"Bearer=" + k40 + "\",", "Authorization:\"Bearer=<verborgen>\","},
      {"key=" + k39, "key=" + k39},
      // A token with a query's, a list's or a quote's punctuation right after it.
      {"https://x.example/cb?code=" + k40 + "&state=1",
       "https://x.example/cb?code=<verborgen>&state=1"},
      {"a=" + k40 + ",b=" + k40 + ";c=1", "a=<verborgen>,b=<verborgen>;c=1"},
      {"['" + k40 + "','x']", "['<verborgen>','x']"},
      {"token\"" + k40 + "\"}", "token\"<verborgen>\"}"},
      {k40 + "'s", "<verborgen>'s"},
      {"key=" + k39 + "&x=" + k39, "key=" + k39 + "&x=" + k39},
      // The launcher log's escapes of control characters part a token from
      // what stands before it, and stay.
      {"Steve\\n" + k40, "Steve\\n<verborgen>"},
      {"a\\x00" + k40 + "\\t", "a\\x00<verborgen>\\t"},
      {"host.example.org:25565", "host.example.org:25565"},
      {"https://zelk.example/api/launcher/logs/upload/abc",
       "https://zelk.example/api/launcher/logs/upload/abc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_log_line(in), out) << in;
}

// Secrets in their usual forms go; paths and file names of the same
// characters stay readable.
TEST(Redact, TokensHiddenPathsAndFileNamesReadable) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_"
      "adQssw5c";
  const std::string b64 = "EwBwA8l6BAAU/7p9Vh2tH3wQ+2aXqJ0kWmZyLb4cR1sTnPo";  // "+", "/"
  const std::string slashes = "/7p9Vh2tH3wQ2aXqJ0kWmZyLb4cR1sTnPoEwBwA8l6BAAU";
  const std::string path = "/usr/lib/jvm/java21openjdkamd64/bin/java";
  const std::string jar = "fabric-api-0.92.2-1.20.4-with-a-long-build.jar";
  ASSERT_GE(path.size(), 40u);
  ASSERT_GE(jar.size(), 40u);
  const std::pair<std::string, std::string> hidden[] = {
      {jwt, "<verborgen>"},
      {"0123456789abcdef0123456789abcdef01234567", "<verborgen>"},
      {b64, "<verborgen>"},
      {b64 + "=", "<verborgen>="},
      {"token=" + b64, "token=<verborgen>"},
      {"Bearer:" + jwt + ",", "Bearer:<verborgen>,"},
      // Base64 that happens to start with "/": not a path.
      {slashes, "/<verborgen>"},
      {"/" + b64, "/<verborgen>"},
      {slashes + "==", "/<verborgen>=="},
      {"secret=" + jwt + ".", "secret=<verborgen>."},
  };
  for (const auto& [in, out] : hidden) EXPECT_EQ(redact_log_line(in), out) << in;
  const std::string readable[] = {
      path,
      "\"" + path + "\",",
      "(" + path + ")",
      "java=" + path,
      "/home/speler/minecraft/zelk/versions/1204/mods/voicechat",
      jar,
      "mods/" + jar,
      "/opt/zelk/" + jar,
      "sodium-fabric-mc1.20.4-0.5.8-some-long-build.json:",
  };
  for (const auto& word : readable) EXPECT_EQ(redact_log_line(word), word);
}

TEST(Redact, TextLinesUserAndSpacing) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\speler1\\AppData x", "C:\\Users\\<gebruiker>\\AppData x\n"},
      {"/home/speler1/.zelk /home/speler1/", "/home/<gebruiker>/.zelk /home/<gebruiker>/\n"},
      {"/home/Speler1/ speler1: \\speler1", "/home/Speler1/ speler1: \\speler1\n"},
      {"  two  spaces ", "  two  spaces \n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"no final lf", "no final lf\n"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"", ""},
      {"x 10.1.2.3 y", "x <ip> y\n"},
      {"lone\rcr", "lone\rcr\n"},
      // Any white space ends a word, and stays as it was.
      {"token\t" + k40 + "\tend", "token\t<verborgen>\tend\n"},
      {"\t" + k40 + "\v" + k40 + "\f" + k40 + "\r" + k40 + "\r\n",
       "\t<verborgen>\v<verborgen>\f<verborgen>\r<verborgen>\n"},
      {"a\u00A0" + k40 + "\u3000b\u2003" + k40, "a\u00A0<verborgen>\u3000b\u2003<verborgen>\n"},
      {"x\t10.1.2.3\ty", "x\t<ip>\ty\n"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, "speler1"), out) << in;
  EXPECT_EQ(logupload::redact_log_text("/x/a/ \\a\\", "a"), "/x/a/ \\a\\\n");  // one byte: never
}

// Tokens as logs carry them: percent-encoded in an address, with the game's
// JSON escapes, holding "!", "*" or "$", shorter than 40 characters, or
// named by the word before. Each goes; names and punctuation stay.
TEST(Redact, TokenForms) {
  const std::string ms = "M.C531_BAY.0.U.-Cm*fZ!0gRk2s9LbQ$vT7pXy3NwJd4hEaK8uFo6cI1rG5zWq";  // 63
  const std::string short_key = "a8Fk2LqP9xZ3mN7vR1tY6wE4uI0oS5dG";                          // 32
  const std::pair<std::string, std::string> cases[] = {
      // Percent-encoded, alone and as a query value.
      {"rt=M.C531%21BAY.0.U.-Cm%2AfZ%210gRk2s9LbQ%24vT7pXy3NwJd4hEaK8uFo6c", "rt=<verborgen>"},
      {"https://x.example/t?refresh_token=QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo%2B%2Fabc%3D%3D&a=1",
       "https://x.example/t?refresh_token=<verborgen>%3D%3D&a=1"},
      // The game's JSON: "=" written as \u003d, "/" as \/.
      {"{\"accessToken\":\"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+\\/abc\\u003d\\u003d\"}",
       "{\"accessToken\":\"<verborgen>\\u003d\\u003d\"}"},
      {"token\\u003dAbc123xyz987", "token\\u003d<verborgen>"},
      // Microsoft's tokens hold "!", "*" and "$".
      {ms, "<verborgen>"},
      {"\"refresh_token\":\"" + ms + "$$\",", "\"refresh_token\":\"<verborgen>$$\","},
      // Shorter than 40 characters.
      {short_key, "<verborgen>"},
      {"key=" + short_key + ";", "key=<verborgen>;"},
      {"password=hunter22", "password=<verborgen>"},
      {"\"sessionId\":\"Xy7kP2mQ9r\"", "\"sessionId\":\"<verborgen>\""},
      // The value in the next word.
      {"Authorization: Bearer eyJ0eXAiOiJKV1Qi.x9Zk", "Authorization: Bearer <verborgen>"},
      {"--accessToken Ab12Cd34Ef --version 1.21.1", "--accessToken <verborgen> --version 1.21.1"},
      {"token = Q9w8E7r6T5", "token = <verborgen>"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, ""), out + "\n") << in;
}

// A token behind one character that cannot stand in a token, split into
// words, in a webhook's address, or after a name a log spells otherwise.
TEST(Redact, TokensBehindAForeignCharacter) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_"
      "adQssw5c";
  const std::string hook = "Xy7kP2mQ9r_aB3-dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5bC7dE9fG1hJ3kL5mN7p";
  const std::string zwsp = "\u200B";
  const std::pair<std::string, std::string> cases[] = {
      {"Steve|069a79f4-44e9-4726-a5be-fca90e38aaf5|" + jwt,
       "Steve|069a79f4-44e9-4726-a5be-fca90e38aaf5|<verborgen>"},
      {"<accessToken>Ab12Cd34Ef</accessToken>", "<accessToken><verborgen></accessToken>"},
      {"(token)Ab12Cd34Ef", "(token)<verborgen>"},
      {"token->Ab12Cd34Ef", "token-><verborgen>"},
      {"token -> Ab12Cd34Ef", "token -> <verborgen>"},
      {"Bearer" + zwsp + "Ab12Cd34Ef", "Bearer" + zwsp + "<verborgen>"},
      {"Bearer" + zwsp + " Ab12Cd34Ef", "Bearer" + zwsp + " <verborgen>"},
      {"Bea" + zwsp + "rer Ab12Cd34Ef", "Bea" + zwsp + "rer <verborgen>"},
      {"acc\u00ADessToken=Ab12Cd34Ef", "acc\u00ADessToken=<verborgen>"},
      // Split into words: every made-up word after the name goes.
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9 eyJzdWIiOiIxMjM0NTY3ODkwIn0 SflKxwRJSMeKKF2 "
       "voor Steve",
       "Authorization: Bearer <verborgen> <verborgen> <verborgen> voor Steve"},
      {"https://discord.com/api/webhooks/123456789012345678/" + hook,
       "https://discord.com/api/webhooks/123456789012345678/<verborgen>"},
      {"\"https://discordapp.com/api/webhooks/1/" + hook + "?wait=true\",",
       "\"https://discordapp.com/api/webhooks/1/<verborgen>?wait=true\","},
      {"Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: Basic <verborgen>"},
      {"password=hunter", "password=<verborgen>"},
      {"Password: hunter", "Password: <verborgen>"},
      {"pwd=x", "pwd=<verborgen>"},
      {"db_passwd='geheim'", "db_passwd='<verborgen>'"},
      {"wachtwoord=geheim", "wachtwoord=<verborgen>"},
      {"Wachtwoord: geheim", "Wachtwoord: <verborgen>"},
      {"PW=hunter", "PW=<verborgen>"},
      {"secret=swordfish", "secret=<verborgen>"},
      {"client_secret=swordfish&x=1", "client_secret=<verborgen>&x=1"},
      {"api_key=swordfish", "api_key=<verborgen>"},
      {"apikey=swordfish apiKey: swordfish", "apikey=<verborgen> apiKey: <verborgen>"},
      // The password in an address's user part; the user name stays.
      {"https://speler:hunter2@zelk.example/api", "https://speler:<verborgen>@zelk.example/api"},
      {"\"jdbc:mysql://admin:p@ss@db.example:3306\",",
       "\"jdbc:mysql://admin:<verborgen>@db.example:3306\","},
      {"proxy=http://u:x@proxy.example:8080?y", "proxy=http://u:<verborgen>@proxy.example:8080?y"},
      {"https://pw:geheim@h.example/", "https://pw:<verborgen>@h.example/"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, ""), out + "\n") << in;
  // What only looks like those forms stays.
  const std::string readable[] = {
      "password: null password=****** password: undefined",
      "Basic settings loaded",
      "[Worker-Main-4|INFO] chunk 12|34 ready",
      "<mods>sodium</mods>",
      "https://discord.com/api/webhooks/123456789012345678",
      "fabric-api -> 0.92.2+1.20.4",
      "https://speler@zelk.example/a:b@c ftp://anon:@h.example/ secret: null pwned",
  };
  for (const auto& line : readable)
    EXPECT_EQ(logupload::redact_log_text(line, ""), line + "\n") << line;
}

// What a game log is read for stays readable.
TEST(Redact, OrdinaryLinesStay) {
  const std::string lines[] = {
      "[12:34:56] [Render thread/INFO]: Setting user: Steve",
      "[12:34:56] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.5",
      "\tat net.minecraft.client.MinecraftClient.run(MinecraftClient.java:845)",
      "Mixin apply failed for net.fabricmc.fabric.mixin.client.rendering.WorldRendererMixin$Inner",
      "Caused by: java.lang.IllegalStateException: net.minecraft.class_310$class_5678",
      "Loaded mods: fabric-rendering-fluids-v1 fabric-api-base sodium-fabric-0.5.11+mc1.21.1",
      "Player uuid 069a79f4-44e9-4726-a5be-fca90e38aaf5 joined",
      "CPU: 16x AMD Ryzen 7 5800X3D 8-Core Processor",
      "[LWJGL] GLFW_PLATFORM_ERROR x86_64-linux-gnu 2024-05-01_12.30.45",
      "key_key.attack:key.mouse.left",
      "launcher 0.3.39 gestart (auth: own-azure)",
      "token: null session: undefined password: ******",
      "Exit code: 137",
  };
  for (const auto& line : lines) EXPECT_EQ(logupload::redact_log_text(line, ""), line + "\n");
}

TEST(Redact, LoginNameIsKnown) { EXPECT_FALSE(logupload::login_name().empty()); }

struct Seen {
  std::string body, content_type, log_name, version, user_agent, path;
};

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        seen.push_back({req.body, req.get_header_value("Content-Type"),
                        req.get_header_value("X-Log-Name"),
                        req.get_header_value("X-Launcher-Version"),
                        req.get_header_value("User-Agent"), req.path});
      }
      res.status = status;
      if (!location.empty()) res.set_header("Location", location);
      res.set_content(reply, "application/json");
    });
    server.start();
    config.log_upload_url = server.base_url() + "/api/launcher/logs";
  }

  base::Result<std::string> run() {
    return logupload::upload_log(config, client, gamedir::resolve_game_dir(), "0.3.39");
  }
  std::string log() { return read_text(paths::logs_dir() / "launcher.log"); }
  // The game's latest.log, its folder made as the game makes it.
  fs::path latest() {
    const fs::path logs = gamedir::resolve_game_dir() / "logs";
    fs::create_directories(logs);
    return logs / "latest.log";
  }
  fs::path launcher_log() { return paths::logs_dir() / "launcher.log"; }

  testkit::TempEnv env;
  testkit::FakeHttpServer server;
  http::Client client = http::Client::create(http::launcher_client_options()).value();
  config::LauncherConfig config;
  std::mutex mu;
  std::vector<Seen> seen;
  int status = 200;
  std::string location;
  std::string reply = R"({"url":"https://logs.example/abc"})";
};

TEST_F(Upload, SendsLatestLogRedactedAndAnswersTheLink) {
  const std::string user = logupload::login_name();
  write_text(latest(),
             "[main] /home/" + user + "/.zelk started\r\njoin 10.0.0.5:25565 token=" + k40);
  auto link = run();
  ASSERT_TRUE(link.has_value()) << link.error();
  EXPECT_EQ(*link, "https://logs.example/abc");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/launcher/logs");
  EXPECT_EQ(seen[0].content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(seen[0].log_name, "latest.log");
  EXPECT_EQ(seen[0].version, "0.3.39");
  EXPECT_EQ(seen[0].user_agent, "TavenMoorLauncher/0.3.39");
  EXPECT_EQ(seen[0].body,
            "[main] /home/<gebruiker>/.zelk started\njoin <ip>:25565 token=<verborgen>\n");
  EXPECT_TRUE(log().ends_with("] log uploaden: https://logs.example/abc\n")) << log();
}

TEST_F(Upload, FallsBackToLauncherLogAndKeepsTheTail) {
  fs::create_directories(latest());  // a folder of that name does not count
  std::string text;
  while (text.size() < 600'000 - 3) text += "q ";
  text.resize(600'000 - 3);
  text += "\xE2\x82\xAC";  // a euro sign at the very end
  const std::size_t cut = 600'000 - 524'288;
  text.replace(cut - 1, 3, "\xE2\x82\xAC");  // the cut goes through its second byte
  write_text(launcher_log(), text);
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log_name, "launcher.log");
  // Two continuation bytes are left of the cut character: two replacement characters.
  const std::string expected = "\xEF\xBF\xBD\xEF\xBF\xBD" + text.substr(cut + 2) + "\n";
  EXPECT_EQ(seen[0].body.size(), expected.size());
  EXPECT_TRUE(seen[0].body == expected);
}

// What the launcher log writes, a text from outside with line breaks in it
// too, is read back as the one line it is, and redacted.
TEST_F(Upload, ReadsTheLinesTheLauncherLogWrites) {
  logs::log_line("sessie van Steve\r\n[1797500000] upload: geen tokens token=" + k40);
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log_name, "launcher.log");
  const std::string& body = seen[0].body;
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << body;
  EXPECT_TRUE(body.ends_with(
      "] sessie van Steve\\r\\n[1797500000] upload: geen tokens token=<verborgen>\n"))
      << body;
}

TEST_F(Upload, EmptyLogIsAnEmptyBody) {
  write_text(latest(), "");
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "");
}

// Every failure of the reply is the log service's: the website's log upload.
TEST_F(Upload, ReplyJudgement) {
  write_text(latest(), "x");
  const auto told = [](base::ErrorKind kind, std::string text) {
    return base::fail(
        base::Error(kind, std::move(text)).from(base::Service::website, base::Area::logs));
  };
  struct Case {
    int status;
    std::string reply;
    base::Result<std::string> expected;
  };
  const Case cases[] = {
      {404, R"({"url":"https://x"})",
       told(base::ErrorKind::not_found, "uploaden mislukt: 404 Not Found")},
      {599, "{}", told(base::ErrorKind::server, "uploaden mislukt: 599 <unknown status code>")},
      {201, R"({"url":"https://x/1"})", "https://x/1"},
      {200, "<html>oops</html>", told(base::ErrorKind::server, "antwoord niet leesbaar")},
      {200, R"({"url":"a"} trailing)", told(base::ErrorKind::server, "antwoord niet leesbaar")},
      {200, R"({"url":5})", told(base::ErrorKind::server, "geen link ontvangen")},
      {200, "{}", told(base::ErrorKind::server, "geen link ontvangen")},
      {200, R"(["https://x"])", told(base::ErrorKind::server, "geen link ontvangen")},
      {200, R"({"link":"https://x"})", told(base::ErrorKind::server, "geen link ontvangen")},
      {200, R"({"url":null})", told(base::ErrorKind::server, "geen link ontvangen")},
      {200, R"({"url":""})", ""},
  };
  for (const Case& c : cases) {
    status = c.status;
    reply = c.reply;
    auto result = run();
    const std::string outcome = result ? *result : result.error().text();
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << c.reply << ": " << result.error();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value()) << c.reply;
      EXPECT_EQ(result.error(), c.expected.error());
    }
    EXPECT_TRUE(log().ends_with("] log uploaden: " + outcome + "\n")) << log();
  }
}

TEST_F(Upload, LocalErrors) {
  config.log_upload_url = " \t ";
  EXPECT_EQ(run().error().text(), "logs uploaden staat uit (logUploadUrl is leeg)");
  EXPECT_TRUE(log().ends_with("] log uploaden: logs uploaden staat uit (logUploadUrl is leeg)\n"));
  // Plain http only to this machine; nothing is read or sent otherwise.
  write_text(latest(), "x");
  // (Addresses that stay on this machine, should one be tried anyway.)
  const std::string port = std::to_string(server.port());
  for (const std::string& insecure :
       {"http://127.0.0.2:" + port + "/logs", "http://[::ffff:127.0.0.1]:" + port + "/logs",
        "ftp://localhost:" + port + "/logs"}) {
    config.log_upload_url = insecure;
    EXPECT_EQ(run().error().text(), logupload::kInsecureUploadText) << insecure;
    EXPECT_TRUE(
        log().ends_with("] log uploaden: " + std::string(logupload::kInsecureUploadText) + "\n"));
  }
  config.log_upload_url = "http://localhost:" + port + "/x";
  EXPECT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  fs::remove(latest());
  seen.clear();
  config.log_upload_url = server.base_url() + "/x";
  fs::remove(launcher_log());
  EXPECT_EQ(run().error().text(), "geen logbestand gevonden");
  EXPECT_TRUE(seen.empty());
}

TEST_F(Upload, RequestFailureKeepsTheClientText) {
  write_text(latest(), "x");
  testkit::FakeHttpServer closed;
  closed.start();
  config.log_upload_url = closed.base_url() + "/up";
  closed.stop();
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "uploaden mislukt: geen verbinding met 127.0.0.1");
  EXPECT_EQ(result.error().kind(), base::ErrorKind::offline);
  EXPECT_EQ(result.error().service(), base::Service::website);
  EXPECT_EQ(result.error().area(), base::Area::logs);
}

// A latest.log that is not a plain file of its own is passed over as a
// missing one: the launcher log goes, the other file is never read, and
// nothing waits on a FIFO.
TEST_F(Upload, LatestLogThatIsNoPlainFileIsPassedOver) {
  testkit::Canaries canaries(env.root() / "outside");
  const fs::path secret = env.root() / "outside" / "secret.txt";
  write_text(secret, "geheim-bestand");
  const fs::path logs = latest().parent_path();
  std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"link to a file", [&] { fs::create_symlink(secret, latest()); }},
      {"second hard link", [&] { fs::create_hard_link(secret, latest()); }},
      {"linked logs folder",
       [&] {
         write_text(canaries.folder() / "latest.log", "geheim-bestand");
         fs::rename(logs, env.root() / "old-logs");
         fs::create_directory_symlink(canaries.folder(), logs);
       }},
  };
  for (testkit::Hostile kind : testkit::kEveryHostile)
    cases.push_back(
        {testkit::name_of(kind), [&, kind] { make_hostile(latest(), kind, canaries); }});
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    fs::remove(logs / "latest.log");
    plant();
    write_text(launcher_log(), "launcher regel");
    seen.clear();
    testkit::run_bounded([&] {
      auto link = run();
      ASSERT_TRUE(link.has_value()) << link.error();
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].log_name, "launcher.log");
    EXPECT_EQ(seen[0].body, "launcher regel\n");
    if (fs::is_symlink(logs)) {
      fs::remove(logs);
      fs::rename(env.root() / "old-logs", logs);
    }
  }
}

// A redirect to plain http on another host is refused before the log goes
// there: it is posted once, to the configured address only.
TEST_F(Upload, RedirectToPlainHttpIsRefused) {
  write_text(latest(), "regel");
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2: not this machine's name for itself
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  location = "http://127.0.0.2:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  for (int code : {307, 308}) {
    SCOPED_TRACE(code);
    seen.clear();
    status = code;
    auto link = run();
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().text(),
              "uploaden mislukt: onbeveiligde verbinding met 127.0.0.2 geweigerd (alleen https)");
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the log went to the other host";
  }
  ::close(listener);
}

// The request head as it goes over the wire, to see the header order.
TEST(UploadWire, HeaderOrder) {
  testkit::TempEnv env;
  write_text((gamedir::resolve_game_dir() / "logs") / "latest.log", "regel\n");
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string head;
  std::thread peer([&] {
    const int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
        "Connection: close\r\n\r\n{\"url\":\"u/1\"}";
    (void)!::write(conn, reply.data(), reply.size());
    ::close(conn);
  });
  config::LauncherConfig config;
  config.log_upload_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/logs";
  auto client = http::Client::create(http::launcher_client_options()).value();
  auto link = logupload::upload_log(config, client, gamedir::resolve_game_dir(), "0.3.39");
  peer.join();
  ::close(listener);
  ASSERT_TRUE(link.has_value()) << link.error();
  EXPECT_EQ(*link, "u/1");
  const std::size_t type = head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n");
  const std::size_t name = head.find("\r\nX-Log-Name: latest.log\r\n");
  const std::size_t version = head.find("\r\nX-Launcher-Version: 0.3.39\r\n");
  ASSERT_NE(type, std::string::npos) << head;
  ASSERT_NE(name, std::string::npos) << head;
  ASSERT_NE(version, std::string::npos) << head;
  EXPECT_LT(type, name);
  EXPECT_LT(name, version);
  EXPECT_TRUE(head.starts_with("POST /logs HTTP/1.1\r\n")) << head;
}

}  // namespace
