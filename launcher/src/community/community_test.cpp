/*
 * Tests the community functions against a fake website on loopback, with an in-memory secret store
 * that starts with a link token. For the Discord link, a scripted browser replaces the system
 * opener: discord_link opens the consent address, the script then connects to the local callback
 * port on its own thread, and the code goes on to the fake website as a POST. The later tests
 * cover the feeds, the same functions called as page commands, and the links. A browser script's
 * results may be read only after its thread is joined.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result/result.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/community/commands.h"
#include "launcher/src/community/discord.h"
#include "launcher/src/community/feeds.h"
#include "launcher/src/link/link_file.h"
#include "platform/opener/opener.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace {

using namespace std::chrono_literals;
namespace json = base::json;
using community::DiscordStatus;

// Ignores proxy settings in the environment, which could otherwise send the loopback requests to a
// proxy instead of the fake website.
http::Client test_client() {
  auto options = http::launcher_client_options();
  options.proxy_from_environment = false;
  return *http::Client::create(options);
}

// The community website on loopback: every path answers what the test set.
struct Website {
  testkit::FakeHttpServer server;
  std::mutex mutex;
  // Keyed by path alone, so a GET and a POST to the same path get the same answer; a later set()
  // replaces the earlier one.
  std::map<std::string, std::pair<int, std::string>> replies;
  std::vector<std::pair<std::string, std::string>> seen;  // path, body
  std::vector<std::string> auth;
  std::chrono::milliseconds delay{0};
  // Runs for every request before its reply; set it before the requests come.
  std::function<void(const httplib::Request&)> on_request;
  Website() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      // A path the test has not set answers 404 with an empty body.
      std::pair<int, std::string> reply{404, ""};
      {
        std::lock_guard lock(mutex);
        seen.emplace_back(req.path, req.body);
        auth.push_back(req.get_header_value("Authorization"));
        // The reply is copied under the lock and sent after it is released, so a set() during the
        // delay does not change an answer already picked.
        if (auto it = replies.find(req.path); it != replies.end()) reply = it->second;
      }
      if (delay.count()) std::this_thread::sleep_for(delay);
      // Called without the lock held: the mutex is not recursive, so a hook that calls count() or
      // set() would otherwise deadlock.
      if (on_request) on_request(req);
      res.status = reply.first;
      res.set_content(reply.second, "application/json");
    };
    server.server().Get(".*", handle);
    server.server().Post(".*", handle);
    server.start();
  }
  void set(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex);
    replies[path] = {status, std::move(body)};
  }
  // Counts requests of either method, GET and POST together.
  std::size_t count(const std::string& path) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (auto& s : seen) n += s.first == path;
    return n;
  }
  std::string base() const { return server.base_url(); }
};

struct Community : ::testing::Test {
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  Website site;
  http::Client client = test_client();
  // Each test starts as a player with a linked account; no_token() takes that away for the cases
  // that need it.
  void SetUp() override { store.backend->put(std::string(weblink::kLinkTokenEntry), "tok"); }
  void no_token() { store.backend->erase(std::string(weblink::kLinkTokenEntry)); }
};

TEST_F(Community, DiscordStatusReadsTheWebsiteLeniently) {
  const std::string id = "12345";
  // The reply claims configured:false and has a plain http avatar. The result still says
  // configured, because that follows from the client id passed in, and the avatar is dropped
  // because only an https address is kept.
  site.set(
      "/api/launcher/discord", 200,
      R"({"linked":true,"username":"anna#1","configured":false,"avatar":"http://cdn/x.png","x":1})");
  auto s = community::read_discord_status(client, store, site.base(), id);
  EXPECT_EQ(s, (DiscordStatus{true, "anna#1", true, std::nullopt}));
  EXPECT_EQ(site.auth.back(), "Bearer tok");
  EXPECT_EQ(json::encode(s, DiscordStatus::table()).dump(),
            R"({"linked":true,"username":"anna#1","configured":true,"avatar":null})");

  site.set("/api/launcher/discord", 200, R"({"linked":true,"avatar":"https://cdn/a.png"})");
  EXPECT_EQ(community::read_discord_status(client, store, site.base(), id).avatar,
            "https://cdn/a.png");

  // What any unusable answer comes down to: not linked, no name, no avatar, but still configured,
  // since the client id is fine. The cases are a refusal, a body that is not JSON, a repeated key,
  // a null flag and a number as the name.
  const DiscordStatus unlinked{false, std::nullopt, true, std::nullopt};
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{
           {401, R"({"error":"geen toegang"})"},
           {200, "<html>hoi</html>"},
           {200, R"({"linked":true,"linked":true})"},
           {200, R"({"linked":null})"},
           {200, R"({"username":5})"},
       }) {
    site.set("/api/launcher/discord", status, body);
    EXPECT_EQ(community::read_discord_status(client, store, site.base(), id), unlinked) << body;
  }
  // The body alone would give linked:true. The site waits 400 ms and the caller allows 100 ms, so
  // the time-out decides and the result is unlinked.
  site.set("/api/launcher/discord", 200, R"({"linked":true})");
  site.delay = 400ms;
  EXPECT_EQ(community::read_discord_status(client, store, site.base(), id, 100ms), unlinked);
  site.delay = 0ms;

  // The placeholder id and a blank one both count as not configured. The placeholder is compared
  // exactly: with a leading space it passes as a real id.
  EXPECT_FALSE(
      community::read_discord_status(client, store, site.base(), "VUL_IN_DISCORD_CLIENT_ID")
          .configured);
  EXPECT_FALSE(community::read_discord_status(client, store, site.base(), "  ").configured);
  EXPECT_TRUE(community::discord_configured(" VUL_IN_DISCORD_CLIENT_ID"));
  no_token();
  // Compared with the count after the call, so the earlier requests of this test do not matter.
  const auto before = site.count("/api/launcher/discord");
  EXPECT_FALSE(community::read_discord_status(client, store, site.base(), id).linked);
  EXPECT_EQ(site.count("/api/launcher/discord"), before);  // nothing asked without a token
}

// Plays the browser: connects to the listener and sends raw request bytes.
// Segments after the first go only once the reply has come, so the
// listener's one read cannot have seen them, however busy the machine.
std::string browse(std::uint16_t port, const std::vector<std::string>& segments) {
  // Returns what the listener sent, or a marker text when the connection fails. The read loop ends
  // only when the listener closes the connection, so a call with no segments lasts until the
  // listener gives up on it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  if (!segments.empty()) (void)!::write(fd, segments[0].data(), segments[0].size());
  std::string reply;
  char buf[1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    reply.append(buf, static_cast<std::size_t>(n));
  // The listener has normally closed its end by now. MSG_NOSIGNAL turns a write to a closed
  // connection into an error; a plain write could raise SIGPIPE and end the whole test process.
  for (std::size_t i = 1; i < segments.size(); ++i)
    (void)::send(fd, segments[i].data(), segments[i].size(), MSG_NOSIGNAL);
  ::close(fd);
  return reply;
}

// Binds to port 0 so that the system picks an unused port, reads the number back and closes the
// socket, which leaves the port for the listener under test to bind.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// An opener that starts the browser script once the consent address is given.
struct ScriptedBrowser : platform::Opener {
  // Must be set before discord_link is called, because open_uri starts it at once.
  std::function<void(const std::string&)> script;
  std::thread thread;
  std::string opened;
  // Takes the place of the process-wide opener for the lifetime of this object, so only one should
  // exist at a time.
  ScriptedBrowser() { platform::set_opener_for_test(this); }
  ~ScriptedBrowser() override {
    // Joined first, because the script uses this object and the test's local variables. Those
    // locals must be declared before the browser, so that they are destroyed after it.
    if (thread.joinable()) thread.join();
    platform::set_opener_for_test(nullptr);
  }
  base::Result<void> open_uri(const std::string& uri) override {
    opened = uri;
    // Runs on its own thread so that open_uri can return while the script talks to the listener.
    // The address is captured by value, as the reference may not outlive the call. One object
    // serves one opening: assigning to a thread that is still joinable terminates the program.
    thread = std::thread([this, uri] { script(uri); });
    return {};
  }
};

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

TEST_F(Community, DiscordLinkCatchesTheCallbackAndHandsOverTheCode) {
  community::DiscordLinkOptions options;
  options.port = free_port();
  options.deadline = testkit::kHangGuard;  // the right callback ends it long before
  options.read_timeout = 300ms;
  // A fixed state lets the script write matching callbacks; "wrong" stands for a callback that
  // belongs to another attempt.
  options.make_state = [] { return std::string("S"); };
  site.set("/api/launcher/discord", 200, R"({"linked":true,"username":"anna"})");

  std::vector<std::string> replies;
  ScriptedBrowser browser;
  // Six clients come one after the other, and only the last may end the link. The order matters,
  // since the replies are checked by index below.
  browser.script = [&](const std::string&) {
    auto p = options.port;
    replies.push_back(browse(p, {get("/favicon.ico")}));
    // The path is matched by case: /Discord gets the not-found reply even with the right state and
    // a code.
    replies.push_back(browse(p, {get("/Discord?state=S&code=abc")}));
    replies.push_back(browse(p, {}));  // a silent client is dropped after its read time-out
    // On the right path but with the wrong state, the client sees the failure page and the link
    // keeps waiting.
    replies.push_back(browse(p, {get("/discord?state=wrong&code=abc")}));
    replies.push_back(
        browse(p, {get("/discord?state=wrong&error=access_denied")}));  // not ours: ignored
    // The first segment stops right after "code=", so the listener reads an empty code with the
    // right state. The rest, "a%2Fb", is sent only after the reply and must not show up in what is
    // posted.
    replies.push_back(
        browse(p, {"GET /discord?state=S&code=", "a%2Fb HTTP/1.1\r\n\r\n"}));  // cut code
  };
  // The space in the client id checks the escaping: "12 34" must appear as 12%2034 in the consent
  // address.
  auto linked = community::discord_link(client, store, site.base(), "12 34", options);
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_TRUE(linked->linked);
  // The script's thread fills replies, so it has to finish before they are read.
  browser.thread.join();

  EXPECT_EQ(
      browser.opened,
      "https://discord.com/oauth2/authorize?response_type=code&client_id=12%2034&scope=identify"
      "&prompt=consent&state=S&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
          std::to_string(options.port) + "%2Fdiscord");
  // Index 2, the silent client, is counted here but its reply is not compared.
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0], community::kNotFoundReply);
  EXPECT_EQ(replies[0].size(), 45u);
  EXPECT_EQ(replies[1], community::kNotFoundReply);
  EXPECT_EQ(replies[3], community::result_page_reply(false));
  EXPECT_NE(replies[3].find("Content-Length: 246\r\n"), std::string::npos);
  EXPECT_EQ(replies[4], community::result_page_reply(false));
  EXPECT_EQ(replies[5], community::result_page_reply(true));  // only the first read counts
  EXPECT_NE(replies[5].find("Content-Length: 274\r\n"), std::string::npos);

  // The status path may also be asked with GET, which has no body, so a non-empty body picks out
  // the POST that carries the code.
  std::string posted;
  for (auto& [path, body] : site.seen) {
    if (path == "/api/launcher/discord" && !body.empty()) posted = body;
  }
  EXPECT_EQ(posted, R"({"code":"","redirectUri":"http://127.0.0.1:)" +
                        std::to_string(options.port) + R"(/discord"})");
}

// Local clients that connect and say nothing do not hold up the browser:
// its callback is answered while they are all still connected and waiting,
// far within their read time-out (one after the other, they would hold the
// link past its deadline).
TEST_F(Community, DiscordCallbackIsNotHeldUpByIdleConnections) {
  community::DiscordLinkOptions options;
  options.port = free_port();
  // Served one at a time, four silent clients of 15 s each would take 60 s, three times this
  // deadline. The link can succeed only if the connections are handled side by side.
  options.deadline = 20s;
  options.read_timeout = 15s;
  options.make_state = [] { return std::string("S"); };
  site.set("/api/launcher/discord", 200, R"({"linked":true,"username":"anna"})");

  std::mutex mutex;
  // Filled by the browser thread and checked on the website's server thread, hence the mutex.
  std::vector<int> idle;
  std::optional<bool> idle_open_at_code;
  // Whether every idle connection is still open, unanswered.
  auto all_idle_open = [&] {
    std::lock_guard lock(mutex);
    // A non-blocking read tells the states apart: EAGAIN means open with nothing sent, 0 means the
    // listener closed it, and a positive count means it was answered. Requiring four also catches
    // a connection that was never made.
    return idle.size() == 4 && std::ranges::all_of(idle, [](int fd) {
             char byte;
             return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
           });
  };
  site.on_request = [&](const httplib::Request& req) {
    // Only the POST hands over the code; a GET for the status must not overwrite the observation.
    if (req.method != "POST") return;
    // Has to come before the lock below, because all_idle_open() takes the same mutex itself.
    const bool open = all_idle_open();
    std::lock_guard lock(mutex);
    idle_open_at_code = open;
  };
  std::string page;
  ScriptedBrowser browser;
  browser.script = [&](const std::string&) {
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(options.port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::lock_guard lock(mutex);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) idle.push_back(fd);
    }
    // Sent only after the idle clients have connected, so the real callback is the last in the
    // queue.
    page = browse(options.port, {get("/discord?state=S&code=abc")});
  };
  auto linked = community::discord_link(client, store, site.base(), "id", options);
  browser.thread.join();
  // Closed only after the link has ended; closing earlier would free the listener from the very
  // clients this test is about.
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_TRUE(linked->linked);
  EXPECT_EQ(page, community::result_page_reply(true));
  // The code went to the website while the idle connections still waited.
  std::lock_guard lock(mutex);
  // An empty optional would mean that no POST reached the website at all, which also fails here.
  EXPECT_EQ(idle_open_at_code, std::optional(true));
}

TEST_F(Community, DiscordLinkRefusalsCancellationAndTimeOut) {
  community::DiscordLinkOptions options;
  options.port = free_port();
  options.deadline = testkit::kHangGuard;  // short only where the time-out is what is tested
  options.read_timeout = 200ms;
  options.make_state = [] { return std::string("S"); };

  // Refused on the client id alone; no scripted browser is installed yet, as none should be
  // needed.
  EXPECT_EQ(community::discord_link(client, store, site.base(), "VUL_IN_DISCORD_CLIENT_ID", options)
                .error()
                .text(),
            community::kDiscordNotConfiguredText);
  {
    // Each case has its own block, so the browser's destructor joins the thread and removes the
    // opener before the next case starts.
    ScriptedBrowser browser;
    browser.script = [&](const std::string&) {
      // With the matching state, access_denied ends the link as cancelled; the same error with a
      // wrong state was ignored in the test above.
      browse(options.port, {get("/discord?state=S&error=access_denied")});
    };
    EXPECT_EQ(community::discord_link(client, store, site.base(), "id", options).error().text(),
              community::kDiscordCancelledText);
  }
  {
    // The website refuses the code: the browser is told, and so is the page.
    site.set("/api/launcher/discord", 409, R"({"error":"Al gekoppeld aan een ander account."})");
    // Declared before the browser, because the script writes to it from the other thread.
    std::string page;
    ScriptedBrowser browser;
    browser.script = [&](const std::string&) {
      page = browse(options.port, {get("/discord?state=S&code=x")});
    };
    EXPECT_EQ(community::discord_link(client, store, site.base(), "id", options).error().text(),
              "Al gekoppeld aan een ander account.");
    // The link can return before the script has stored the page, so wait for the thread before
    // comparing.
    browser.thread.join();
    EXPECT_EQ(page, community::result_page_reply(false));
  }
  {
    ScriptedBrowser browser;
    browser.script = [](const std::string&) {};
    community::DiscordLinkOptions nobody_comes = options;
    // Shortened on a copy, so the cases that share options keep the long deadline and cannot time
    // out on a slow machine.
    nobody_comes.deadline = 800ms;
    EXPECT_EQ(
        community::discord_link(client, store, site.base(), "id", nobody_comes).error().text(),
        community::kDiscordTimeoutText);
  }
  {
    // The port is taken by someone else.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // earlier connections linger
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    auto busy = community::discord_link(client, store, site.base(), "id", options);
    ::close(fd);
    ASSERT_FALSE(busy);
    // Only the start of the message is fixed here; what follows the colon is left open.
    EXPECT_TRUE(
        busy.error().text().starts_with("Poort " + std::to_string(options.port) + " is bezet: "))
        << busy.error();
  }
  no_token();
  EXPECT_EQ(community::discord_link(client, store, site.base(), "id", options).error().text(),
            community::kLinkAccountFirstText);
}

TEST_F(Community, Feeds) {
  config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
  loaded.values.link_api_url = site.base();
  loaded.values.support_url = "https://steun.example/zelk";
  // The city's status as the page receives it.
  const auto city = [&] {
    return json::encode(community::city_info(client, loaded), community::CityInfo::table());
  };

  // A 500 status does not matter as long as the body can be read. Fields are checked one by one:
  // the number among the names is skipped, the http address gives way to support_url, and the
  // numeric version becomes empty.
  site.set("/api/launcher/status", 500,
           R"({"names":["Anna",3,"Bo"],"discord":"http://x","version":7})");
  EXPECT_EQ(
      city().dump(),
      R"({"names":["Anna","Bo"],"discord":"https://steun.example/zelk","version":"","fromPanel":true})");
  site.set("/api/launcher/status", 200, R"({"discord":"https://","version":"1.2"})");
  EXPECT_EQ(city()["discord"], "https://");
  site.set("/api/launcher/status", 200, "geen json");
  EXPECT_EQ(city()["fromPanel"], false);

  // An entry is never dropped, whatever its type: the number as title and the loose string both
  // give a record with defaults. A tag that is present but empty stays empty, while a missing one
  // becomes "Nieuws".
  site.set("/api/launcher/news", 200, R"({"news":[{"title":"A","tag":""},{"title":5},"los"]})");
  auto list = community::news(client, loaded);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].dump(), R"({"title":"A","date":"","tag":"","body":"","image":"","video":""})");
  EXPECT_EQ(list[1]["tag"], "Nieuws");
  EXPECT_EQ(list[2]["title"], "");
  EXPECT_EQ(community::fallback_news().dump(),
            R"([{"title":"Welkom bij de ZELK RP Launcher","date":"","tag":"Launcher",)"
            R"("body":"Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.",)"
            R"("image":"","video":""}])");
  site.set("/api/launcher/news", 200, R"({"news":{}})");
  EXPECT_EQ(community::news(client, loaded), community::fallback_news());
  // A bare list is accepted as well as an object with "news". An empty list is a valid answer and
  // stays empty; only an unusable one brings the fallback item.
  site.set("/api/launcher/news", 200, "[]");
  EXPECT_EQ(community::news(client, loaded), json::Value::array());
  // A news_url without a scheme is read as a file relative to the configuration's folder. Its
  // document comes back unchanged, with the "news" wrapper, not as filled-in records.
  testkit::write_text(env.root() / "nieuws.json", R"({"news":[{"title":"lokaal"}]})");
  loaded.values.news_url = "nieuws.json";
  EXPECT_EQ(community::news(client, loaded).dump(), R"({"news":[{"title":"lokaal"}]})");
  loaded.values.news_url = "weg.json";
  EXPECT_EQ(community::news(client, loaded), community::fallback_news());
  // Cleared so that the last news check below depends on the link address and not on the missing
  // file.
  loaded.values.news_url = "";

  site.set("/api/launcher/updates", 200, R"({"posts":[{"t":1}],"meer":true})");
  EXPECT_EQ(community::updates(client, loaded)->dump(), R"({"posts":[{"t":1}],"meer":true})");
  // Updates need an object whose "posts" is a list. Unlike news there is no fallback item: a wrong
  // type, a bare list or broken JSON each gives the error.
  for (std::string bad : {R"({"posts":{}})", "[]", "nee"}) {
    site.set("/api/launcher/updates", 200, bad);
    EXPECT_EQ(community::updates(client, loaded).error().text(), community::kUpdatesUnreachableText)
        << bad;
  }

  // Blanks count as not set. The city status and the news fall back quietly, while updates reports
  // that linking is off.
  loaded.values.link_api_url = "  ";
  EXPECT_EQ(city()["fromPanel"], false);
  EXPECT_EQ(community::news(client, loaded), community::fallback_news());
  EXPECT_EQ(community::updates(client, loaded).error().text(),
            "Koppelen staat uit: linkApiUrl is niet ingesteld.");
}

// The commands as the page calls them: the exact text of each answer and
// the kind of each failure.
TEST_F(Community, CommandAnswersAndFailureKinds) {
  config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
  loaded.values.link_api_url = site.base();
  loaded.values.discord_client_id = "12345";
  auto app = std::make_shared<testkit::FakeAppHandle>();
  const auto clock = std::make_shared<testkit::FakeClock>();
  command::register_shared(app, std::make_shared<command::Shared>(loaded, client, clock, store));
  const auto table = command::test_support::made_table({community::commands()}, clock);
  // Captures app by reference, so when the test assigns a new handle further down, the same lambda
  // calls the commands of that second launcher.
  auto answer = [&](std::string name) {
    return command::test_support::call_command(table, app, name);
  };

  site.set("/api/launcher/discord", 200,
           R"({"linked":true,"username":"anna#1","avatar":"https://cdn/a.png"})");
  EXPECT_EQ(
      answer("discord_status").text,
      R"({"linked":true,"username":"anna#1","configured":true,"avatar":"https://cdn/a.png"})");
  // A 401 on unlinking is not a failure of the command: the page gets a normal answer that says
  // not linked.
  site.set("/api/launcher/discord", 401, "");
  EXPECT_EQ(answer("discord_unlink").text,
            R"({"linked":false,"username":null,"configured":true,"avatar":null})");
  site.set("/api/launcher/news", 200, R"([{"title":"A","extra":1}])");
  EXPECT_EQ(answer("news").text,
            R"([{"title":"A","date":"","tag":"Nieuws","body":"","image":"","video":""}])");
  // The keys come back in the order the website sent them, "meer" before "posts", and the unknown
  // one is kept.
  site.set("/api/launcher/updates", 200, R"({"meer":true,"posts":[{"t":1}]})");
  EXPECT_EQ(answer("updates").text, R"({"meer":true,"posts":[{"t":1}]})");

  // Checks the kind as well as the text, because the same command can fail in ways the page must
  // tell apart: refused without a token, not_configured without a client id.
  auto expect_failure = [&](std::string name, std::string_view text, base::ErrorKind kind) {
    const auto got = answer(name);
    EXPECT_FALSE(got.ok) << name;
    EXPECT_EQ(got.text, text) << name;
    EXPECT_EQ(got.kind, kind) << name;
  };
  site.set("/api/launcher/updates", 200, R"({"posts":{}})");
  expect_failure("updates", community::kUpdatesUnreachableText, base::ErrorKind::server);
  no_token();
  expect_failure("discord_link", community::kLinkAccountFirstText, base::ErrorKind::refused);
  // A launcher without a Discord application.
  app = std::make_shared<testkit::FakeAppHandle>();
  // The defaults hold no usable client id, and the token was already removed above. The answer is
  // still not_configured, which shows that the id is checked before the token.
  command::register_shared(
      app, std::make_shared<command::Shared>(
               config::LoadedConfig{config::default_launcher_config(), env.root()}, client, clock,
               store));
  expect_failure("discord_link", community::kDiscordNotConfiguredText,
                 base::ErrorKind::not_configured);
}

TEST(CommunityLinks, AppLinks) {
  auto c = config::default_launcher_config();
  c.support_url = "s";
  c.faq_url = "";
  c.privacy_url = "p";
  c.terms_url = "t";
  // Blanks count as no upload address, so logUpload is false.
  c.log_upload_url = "  ";
  // Surrounding spaces are ignored here, unlike with the Discord placeholder, so this still counts
  // as not configured.
  c.azure_client_id = " VUL_IN_AZURE_CLIENT_ID ";
  EXPECT_EQ(
      json::encode(community::app_links(c), community::AppLinks::table()).dump(),
      R"({"support":"s","faq":"","privacy":"p","terms":"t","logUpload":false,"azureConfigured":false,"officialLauncher":false})");
  // The placeholder is matched by case: in lower case it is taken for a real id.
  c.azure_client_id = "vul_in_azure_client_id";
  c.log_upload_url = "https://logs";
  EXPECT_EQ(json::encode(community::app_links(c), community::AppLinks::table())["azureConfigured"],
            true);
  EXPECT_EQ(json::encode(community::app_links(c), community::AppLinks::table())["logUpload"], true);
  c.allow_official_launcher = true;
  EXPECT_EQ(json::encode(community::app_links(c), community::AppLinks::table())["officialLauncher"],
            true);
}

}  // namespace
