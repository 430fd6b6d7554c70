/*
 * Drives upload_log end to end against HTTP servers on this machine: a log is planted in a
 * temporary home, sent, and compared with what arrived. The fixture's handler records requests in
 * `seen` and answers with what status, location and reply hold at that moment, so a test sets
 * those first, then calls run() and checks the result. The launcher log has two roles: it takes
 * the outcome line of a run and is itself sent when latest.log cannot be, so repeated runs must
 * allow for lines left by earlier ones. The header order test uses a raw socket instead of the
 * fixture.
 */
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
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/logupload/commands.h"
#include "launcher/src/paths/paths.h"
#include "testing/fake_http_server.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

// Forty letters without a digit. The tests expect it hidden after "token=" and also bare behind a
// backslash or an escape, so its shape alone has to give it away.
const std::string kToken(40, 'a');

// The game folder as the command hands it over: opened by its check, when
// there is one that may be used.
std::optional<paths::GameDir> checked_game_dir() {
  // A folder that is absent and one that the check refuses both end as nullopt, and upload_log
  // then goes straight to the launcher's own log.
  auto game = gamedir::open_game_dir_if_present(gamedir::resolve_game_dir());
  return game ? *game : std::nullopt;
}

// Needs a passwd entry for the effective user, with a name in valid UTF-8; under a bare uid
// login_name() returns "" and this fails.
TEST(LoginName, IsKnown) { EXPECT_FALSE(logupload::login_name().empty()); }

struct Seen {
  std::string body, content_type, log_name, version, user_agent, path;
};

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pattern takes a POST to whatever path, so a wrong path shows up in `seen` instead of as
    // a 404 from the server.
    server.server().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a thread of the server. The tests read `seen` without the lock,
        // which works because they do so after run() has returned.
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

  // The game folder is checked anew on each call, so a test may swap folders between runs. The
  // version passed here goes into X-Launcher-Version; the one in User-Agent comes with the
  // client's own options.
  base::Result<std::string> run() {
    return logupload::upload_log(config, client, checked_game_dir(), "0.3.39");
  }
  std::string log() { return read_text(paths::logs_dir() / "launcher.log"); }
  // The game's latest.log, its folder made as the game makes it.
  fs::path latest() {
    // Asking for the path creates the logs folder as a side effect. A test that wants the game to
    // have no logs must not call this.
    const fs::path logs = gamedir::resolve_game_dir() / "logs";
    fs::create_directories(logs);
    return logs / "latest.log";
  }
  fs::path launcher_log() { return paths::logs_dir() / "launcher.log"; }

  // Declared first, so it is set up before the members below and torn down after them.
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
  // The input ends its first line with CRLF and its last with nothing; the body expected below has
  // a bare LF there and one added at the end. The port after the address stays, and the raw bidi
  // controls come out as escapes.
  write_text(latest(), "[main] /home/" + user + "/.zelk started\r\njoin 10.0.0.5:25565 token=" +
                           kToken + "\nchat <Steve> \u202eexe.gnp\u2069");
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
            "[main] /home/<gebruiker>/.zelk started\njoin <ip>:25565 token=<verborgen>\n"
            "chat <Steve> \\u202eexe.gnp\\u2069\n");
  // The stamp in front differs from run to run, so just the part behind it is compared.
  EXPECT_TRUE(log().ends_with("] log uploaden: https://logs.example/abc\n")) << log();
}

TEST_F(Upload, FallsBackToLauncherLogAndKeepsTheTail) {
  // read_log_tail_at answers EINVAL for a folder, one of the three errors after which choose_log
  // moves on to launcher.log.
  fs::create_directories(latest());  // a folder of that name does not count
  std::string text;
  while (text.size() < 600'000 - 3) text += "q ";
  // The loop adds two bytes at a time and stops at 599,998; this cuts it to 599,997, so that the
  // three bytes of the euro sign make exactly 600,000.
  text.resize(600'000 - 3);
  text += "\xE2\x82\xAC";  // a euro sign at the very end
  // The tail starts at byte 75,712. The euro sign written over bytes 75,711 to 75,713 keeps the
  // length the same and loses its first byte to the cut, leaving 82 and AC.
  const std::size_t cut = 600'000 - 524'288;
  text.replace(cut - 1, 3, "\xE2\x82\xAC");  // the cut goes through its second byte
  write_text(launcher_log(), text);
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log_name, "launcher.log");
  // Two continuation bytes are left of the cut character: two replacement characters.
  const std::string expected = "\xEF\xBF\xBD\xEF\xBF\xBD" + text.substr(cut + 2) + "\n";
  // The body is 6 + 524,286 + 1 = 524,293 bytes, a little over kMaxUploadBytes: the cap applies to
  // the bytes taken from the log, before replacement characters and the last newline are added.
  // Size and equality are checked apart so that a failure does not print half a megabyte.
  EXPECT_EQ(seen[0].body.size(), expected.size());
  EXPECT_TRUE(seen[0].body == expected);
}

// What the launcher log writes, a text from outside with line breaks, a
// backslash, "\n" as text or bidi controls in it too, is read back as the
// one line it is: the escapes as they stand, a token glued to them found.
TEST_F(Upload, ReadsTheLinesTheLauncherLogWrites) {
  // No latest.log is made here, so what log_line writes is also what gets uploaded.
  logs::log_line("sessie van Steve\r\n[1797500000] upload: geen tokens token=" + kToken);
  logs::log_line("naam Steve\\n[1797500000] C:\\" + kToken + " \u202e" + kToken + " \u2066x");
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log_name, "launcher.log");
  const std::string& body = seen[0].body;
  // Two calls, two newlines: the stamps inside the texts did not start lines of their own.
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2) << body;
  EXPECT_NE(
      body.find("] sessie van Steve\\r\\n[1797500000] upload: geen tokens token=<verborgen>\n"),
      std::string::npos)
      << body;
  EXPECT_TRUE(body.ends_with(
      "] naam Steve\\\\n[1797500000] C:\\\\<verborgen> \\u202e<verborgen> \\u2066x\n"))
      << body;
}

TEST_F(Upload, EmptyLogIsAnEmptyBody) {
  // An empty file still counts as the game's log: there is no fallback to launcher.log, and no
  // newline is added to the body.
  write_text(latest(), "");
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "");
}

// Every failure of the reply is the log service's: the website's log upload.
TEST_F(Upload, ReplyJudgement) {
  write_text(latest(), "x");
  // Builds the error the way link_in does, with service and area, because the errors are compared
  // whole below.
  const auto told = [](base::ErrorKind kind, std::string text) {
    return base::fail(
        base::Error(kind, std::move(text)).from(base::Service::website, base::Area::logs));
  };
  struct Case {
    int status;
    std::string reply;
    base::Result<std::string> expected;
  };
  // The status is judged before the body, so a 404 with a usable link still fails, while 201
  // passes like 200. Text after a complete object makes the reply unreadable. An empty link is
  // still a string and is handed back as it is.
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
    // upload_log logs the link or the error text, so one expectation on the log covers both
    // outcomes.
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
  // The address is trimmed before the test for empty, so blanks alone also mean that uploading is
  // off.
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
  // `seen` was not cleared since the start, so this one request also proves that the refused
  // addresses above sent nothing.
  ASSERT_EQ(seen.size(), 1u);
  fs::remove(latest());
  seen.clear();
  config.log_upload_url = server.base_url() + "/x";
  // The runs above wrote their outcomes to this file, and it would be sent in place of latest.log
  // if it stayed.
  fs::remove(launcher_log());
  EXPECT_EQ(run().error().text(), "geen logbestand gevonden");
  EXPECT_TRUE(seen.empty());
}

TEST_F(Upload, RequestFailureKeepsTheClientText) {
  write_text(latest(), "x");
  // Started and then stopped, it yields an address where nothing listens any more, so the
  // connection fails without leaving this machine.
  testkit::FakeHttpServer closed;
  closed.start();
  config.log_upload_url = closed.base_url() + "/up";
  closed.stop();
  auto result = run();
  ASSERT_FALSE(result.has_value());
  // upload puts its lead in front of the client's text; kind, service and area must survive that.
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
         // The real folder is moved aside to free its name for the link; the end of the loop below
         // puts it back.
         fs::rename(logs, env.root() / "old-logs");
         fs::create_directory_symlink(canaries.folder(), logs);
       }},
  };
  // `kind` is captured by value because the lambda runs in the next loop, when this loop's
  // variable is gone.
  for (testkit::Hostile kind : testkit::kEveryHostile)
    cases.push_back(
        {testkit::name_of(kind), [&, kind] { make_hostile(latest(), kind, canaries); }});
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    fs::remove(logs / "latest.log");
    plant();
    // Written afresh for each case, since the run before appended its outcome line and the body
    // would no longer match.
    write_text(launcher_log(), "launcher regel");
    seen.clear();
    // A failed ASSERT in here leaves just the lambda; the checks after it still run.
    testkit::run_bounded([&] {
      auto link = run();
      ASSERT_TRUE(link.has_value()) << link.error();
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].log_name, "launcher.log");
    EXPECT_EQ(seen[0].body, "launcher regel\n");
    // fs::remove takes away the link, not the folder it leads to. Without the rename the next case
    // would plant its entry in the canaries' folder.
    if (fs::is_symlink(logs)) {
      fs::remove(logs);
      fs::rename(env.root() / "old-logs", logs);
    }
  }
}

// The command reads the game's log through the game folder as its check
// opened it: settings that name the home folder as the game folder (a hand
// edit, an older version) send the launcher's own log, never the home
// folder's logs/latest.log.
TEST_F(Upload, TheCommandReadsNoLogOfAFolderThatMayNotBeTheGameFolder) {
  // This is the file that would be sent if the home folder were accepted as the game folder.
  write_text(env.home() / "logs/latest.log", "geheim uit de thuismap");
  write_text(paths::app_data_dir() / "settings.json",
             R"({"configVersion":2,"clientDir":")" + env.home().string() + R"("})");
  write_text(launcher_log(), "launcher regel");
  command::test_support::CommandBench bench({logupload::commands()}, {config, ""});
  // Resolves the folder from the settings written above, so that their clientDir is what the
  // command's check gets to judge.
  bench.shared->game_dir_of = [](const settings_file::Settings& s) {
    return gamedir::resolve_game_dir(s);
  };
  const auto answer = bench.call("upload_log");
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log_name, "launcher.log");
  EXPECT_EQ(seen[0].body, "launcher regel\n");
}

// A redirect to plain http on another host is refused before the log goes
// there: it is posted once, to the configured address only.
TEST_F(Upload, RedirectToPlainHttpIsRefused) {
  write_text(latest(), "regel");
  // Non-blocking, so that the accept below returns -1 at once when nobody has connected instead of
  // waiting forever.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2: not this machine's name for itself
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Once it listens, the kernel completes connections by itself; one made during run() would still
  // be queued for the accept afterwards.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  location = "http://127.0.0.2:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  // These two codes make a client repeat the POST with its body, so following them would send the
  // log a second time.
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
  // Listening starts before the thread does, so the upload can connect even if the thread has not
  // reached accept yet.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // Filled by the peer thread without a lock; it may be read here only after join().
  std::string head;
  std::thread peer([&] {
    const int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    // The head can arrive in several reads, so they are joined until the blank line that ends it.
    // Part of the body may come along, which does no harm to the searches below.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    // Content-Length has to match the JSON: {"url":"u/1"} is 13 bytes.
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
        "Connection: close\r\n\r\n{\"url\":\"u/1\"}";
    (void)!::write(conn, reply.data(), reply.size());
    ::close(conn);
  });
  config::LauncherConfig config;
  config.log_upload_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/logs";
  auto client = http::Client::create(http::launcher_client_options()).value();
  auto link = logupload::upload_log(config, client, checked_game_dir(), "0.3.39");
  // Joined before the first ASSERT that follows: returning with a joinable std::thread would
  // terminate the whole test program.
  peer.join();
  ::close(listener);
  ASSERT_TRUE(link.has_value()) << link.error();
  EXPECT_EQ(*link, "u/1");
  // The line breaks on both sides make the search match a whole header line, not a part of one.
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
