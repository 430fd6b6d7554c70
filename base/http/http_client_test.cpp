#include "base/http/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "base/http/transfer.h"
#include "base/http/url.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/network_namespace.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"
#include "testing/tls_front.h"

namespace {

using namespace std::chrono_literals;
using testkit::FakeHttpServer;

http::Client make_client(http::ClientOptions options = http::launcher_client_options()) {
  return http::Client::create(options).value();
}

// Answers every GET with `body` and counts the requests.
struct CountingServer {
  FakeHttpServer server;
  std::atomic<int> hits{0};

  explicit CountingServer(std::string body) {
    server.server().Get(".*", [this, body](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(body, "text/plain");
    });
    server.start();
  }
};

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
  FakeHttpServer server;
  server.start();
  int port = server.port();
  server.stop();
  return port;
}

TEST(StatusText, StandardPhrasesAndUnknownCodes) {
  const std::pair<int, std::string> cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {400, "400 Bad Request"},
      {403, "403 Forbidden"},
      {410, "410 Gone"},
      {299, "299 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
  EXPECT_FALSE(http::reason_phrase(306).has_value());
}

TEST(Encoding, PercentAndFormRules) {
  EXPECT_EQ(http::percent_encode("http://127.0.0.1:53134/discord"),
            "http%3A%2F%2F127.0.0.1%3A53134%2Fdiscord");
  EXPECT_EQ(http::percent_encode("a b~*é"), "a%20b~%2A%C3%A9");
  EXPECT_EQ(http::form_urlencode("a b~*é-._"), "a+b%7E*%C3%A9-._");
  EXPECT_EQ(http::form_urlencoded_body({{"scope", "XboxLive.signin offline_access"}, {"k&", "="}}),
            "scope=XboxLive.signin+offline_access&k%26=%3D");
  EXPECT_EQ(http::with_query("https://x/search", {}), "https://x/search");
  EXPECT_EQ(http::with_query("https://x/search", {{"q", "a b"}, {"n", "1"}}),
            "https://x/search?q=a+b&n=1");
}

TEST(Headers, CaseInsensitiveAndOrdered) {
  http::Headers h;
  h.add("Set-Cookie", "a");
  h.add("set-cookie", "b");
  h.add("Content-Type", "text/plain");
  EXPECT_EQ(h.get("SET-COOKIE").value(), "a");
  EXPECT_EQ(h.get_all("Set-Cookie"), (std::vector<std::string>{"a", "b"}));
  h.set("content-type", "application/json");
  EXPECT_EQ(h.get("Content-Type").value(), "application/json");
  h.remove("SET-cookie");
  EXPECT_FALSE(h.contains("set-cookie"));
  EXPECT_EQ(h.entries().size(), 1u);
}

TEST(Client, SendsDefaultsMethodsBodiesAndReadsReply) {
  FakeHttpServer server;
  std::mutex m;
  std::vector<httplib::Request> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    seen.push_back(req);
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("reply:" + req.method, "text/plain");
  };
  server.server().Get("/x", record);
  server.server().Post("/x", record);
  server.server().Put("/x", record);
  server.server().Delete("/x", record);
  server.start();
  auto client = make_client();

  auto r = client.send(http::Request::get(server.base_url() + "/x"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->reason, "Created");
  EXPECT_EQ(r->body, "reply:GET");
  EXPECT_EQ(r->headers.get("x-reply").value(), "yes");
  EXPECT_EQ(r->content_length, 9u);
  EXPECT_EQ(r->url, server.base_url() + "/x");
  EXPECT_TRUE(r->success());

  ASSERT_TRUE(client.send(http::Request::post(server.base_url() + "/x").json(R"({"a":1})")));
  ASSERT_TRUE(client.send(http::Request::put(server.base_url() + "/x").form({{"k", "v w"}})));
  ASSERT_TRUE(client.send(http::Request::del(server.base_url() + "/x").bearer_auth("tok")));
  ASSERT_TRUE(client.send(http::Request::post(server.base_url() + "/x").bytes("raw")));

  std::lock_guard g(m);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].get_header_value("User-Agent"), "TavenMoorLauncher/0.3.39");
  EXPECT_EQ(seen[0].get_header_value("Accept"), "*/*");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, R"({"a":1})");
  EXPECT_EQ(seen[1].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[2].method, "PUT");
  EXPECT_EQ(seen[2].body, "k=v+w");
  EXPECT_EQ(seen[2].get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[3].get_header_value("Authorization"), "Bearer tok");
  // A raw body gets no content type guessed for it.
  EXPECT_EQ(seen[4].body, "raw");
  EXPECT_FALSE(seen[4].has_header("Content-Type"));
  EXPECT_FALSE(seen[4].has_header("Expect"));
}

TEST(Client, ReusesConnectionsAndServesManyThreadsAtOnce) {
  FakeHttpServer server;
  std::mutex m;
  std::set<int> ports;
  std::atomic<int> count{0};
  server.server().Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard g(m);
      ports.insert(req.remote_port);
    }
    ++count;
    res.set_content(req.get_param_value("i"), "text/plain");
  });
  server.start();
  auto client = make_client();

  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(client.send(http::Request::get(server.base_url() + "/n?i=1")));
  {
    std::lock_guard g(m);
    EXPECT_EQ(ports.size(), 1u) << "sequential requests should share one connection";
  }

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string id = std::to_string(t * 100 + i);
        auto r = client.send(http::Request::get(server.base_url() + "/n?i=" + id));
        if (!r || r->body != id) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(count.load(), 85);
}

// Whether this process's socket whose own end has `port` is closed when the
// process replaces its program; none when there is no such socket.
std::optional<bool> closes_on_exec(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port)
      continue;
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  }
  return std::nullopt;
}

// A connection of the client never reaches a program the launcher becomes
// (a restart in place) or starts: its socket closes on exec from the start.
TEST(Client, ItsConnectionsCloseOnExec) {
  FakeHttpServer server;
  std::optional<bool> seen;
  server.server().Get("/x", [&](const httplib::Request& req, httplib::Response& res) {
    seen = closes_on_exec(req.remote_port);
    res.set_content("ok", "text/plain");
  });
  server.start();
  auto client = make_client();
  ASSERT_TRUE(client.send(http::Request::get(server.base_url() + "/x")));
  EXPECT_EQ(seen, std::optional<bool>(true));
}

TEST(Client, TimeLimitsGiveTheSendErrorText) {
  // The server answers, and ends its stalled body, only when the test says
  // so: however slow the machine, the client's limit comes first. Declared
  // before the server, whose handlers may still read them as it stops.
  std::atomic<bool> answer{false};
  std::atomic<int> slow_answers{0};
  FakeHttpServer server;
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    (void)testkit::eventually([&] { return answer.load(); });
    res.set_content("late", "text/plain");
    ++slow_answers;
  });
  server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("first", 5);
        return true;
      }
      (void)testkit::eventually([&] { return answer.load(); });
      sink.done();
      return true;
    });
  });
  server.start();

  auto options = http::launcher_client_options();
  options.timeout = 300ms;
  auto client = make_client(options);

  auto r = client.send(http::Request::get(server.base_url() + "/slow"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(slow_answers.load(), 0) << "the client waited for the answer";
  EXPECT_EQ(r.error().message, "127.0.0.1 antwoordde niet op tijd");
  EXPECT_FALSE(r.error().in_body);
  EXPECT_TRUE(r.error().timed_out);

  // Limit reached while the body is still arriving (its first bytes come at
  // once, so this limit is only there to let them come on a busy machine).
  auto stalled = client.send(http::Request::get(server.base_url() + "/stall").timeout_after(3s));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().in_body);
  EXPECT_EQ(stalled.error().message, "127.0.0.1 antwoordde niet op tijd");
  EXPECT_TRUE(stalled.error().timed_out);

  // The per-request limit replaces the client's.
  answer = true;
  auto patient = client.send(
      http::Request::get(server.base_url() + "/slow").timeout_after(testkit::kHangGuard));
  ASSERT_TRUE(patient.has_value()) << patient.error().message;
  EXPECT_EQ(patient->body, "late");
}

TEST(Client, ReadTimeOutEndsAStallButNotASlowSteadyBody) {
  // Before the server, whose stalled handler may still read it as it stops.
  std::atomic<bool> given_up{false};
  FakeHttpServer server;
  // A trickle: one byte every 100 ms for 1 s, with pauses far shorter than the
  // read time-out, and a stall that lasts until the client has given up.
  server.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 100ms, 10);
  });
  server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("first", 5);
        return true;
      }
      (void)testkit::eventually([&] { return given_up.load(); });
      sink.done();
      return true;
    });
  });
  server.start();

  auto options = http::launcher_client_options();
  options.timeout = testkit::kHangGuard;
  options.read_timeout = 3s;
  auto client = make_client(options);

  auto slow = client.send(http::Request::get(server.base_url() + "/trickle"));
  ASSERT_TRUE(slow.has_value()) << slow.error().message;
  EXPECT_EQ(slow->body, std::string(10, 'x'));

  auto stalled = client.send(http::Request::get(server.base_url() + "/stall"));
  given_up = true;
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().in_body);
  EXPECT_TRUE(stalled.error().timed_out);
}

// The shared client's limits as the program builds it.
TEST(Client, LauncherLimits) {
  const auto options = http::launcher_client_options();
  EXPECT_EQ(options.connect_timeout, 4s);
  EXPECT_EQ(options.timeout, 30s);
  EXPECT_EQ(options.read_timeout, 30s);
  EXPECT_EQ(options.min_rate.bytes, 16u * 1024);
  EXPECT_EQ(options.min_rate.window, 30s);
  EXPECT_EQ(options.shared_rate.bytes, 960u * 1024);
  EXPECT_EQ(options.shared_rate.window, 120s);
}

// A server that holds a request open with a byte now and then, in the head
// or in the body: the minimum rate ends it, also on the handle without a
// total limit.
TEST(Client, MinimumRateEndsATrickle) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  struct Case {
    std::string name;
    std::size_t at_once;  // bytes of the reply sent before the trickle
    bool in_body;
  };
  const Case cases[] = {
      {"in the head", 10, false},
      {"in the body", reply.size() + 10, true},
  };
  auto options = http::launcher_client_options();
  options.read_timeout = 10s;  // far off: a header line may take longer than a second
  options.min_rate = {100, 1s};
  const auto client = make_client(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = reply + std::string(100'000, 'x');
    testkit::TcpScriptServer server([&](int fd) {
      char buf[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
      }
      if (::send(fd, bytes.data(), c.at_once, MSG_NOSIGNAL) < 0) return;
      // Ten bytes a second, for at most 30 s.
      for (std::size_t i = c.at_once; i < c.at_once + 300; ++i) {
        std::this_thread::sleep_for(100ms);
        if (::send(fd, bytes.data() + i, 1, MSG_NOSIGNAL) < 0) return;
      }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    for (const http::Client& handle : {client, client.without_total_limit()}) {
      const auto start = std::chrono::steady_clock::now();
      auto r = handle.send(http::Request::get(url));
      ASSERT_FALSE(r.has_value());
      EXPECT_LT(elapsed_since(start), 15s);
      EXPECT_EQ(r.error().message, "verbinding met 127.0.0.1 te traag");
      EXPECT_EQ(r.error().cause, http::Cause::too_slow);
      EXPECT_EQ(r.error().in_body, c.in_body);
      EXPECT_TRUE(r.error().timed_out);
    }
  }
}

// The shared rate, scaled down: a reply that keeps above the minimum rate
// still ends when it would take far too long, while a steady line finishes,
// also when parallel downloads split it between them (the same pace that is
// too slow for one download alone).
TEST(Client, SharedRateEndsAReplyJustAboveTheMinimum) {
  FakeHttpServer server;
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  constexpr int kSplit = 4;
  server.server().Get("/drip", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 100ms, 100'000, 15);  // 150 bytes a second
  });
  server.server().Get("/steady", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 100ms, 4000, 200);  // 2000 bytes a second
  });
  // Too slow alone (under the shared 1000 bytes a second), and still more than
  // three times a quarter of it: a split download keeps its pace even when a
  // loaded machine delays the server's writes.
  server.server().Get("/alone", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 100ms, 3200, 80);  // 800 bytes a second
  });
  server.server().Get("/split", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++arrived;
    all_arrived.notify_all();
    all_arrived.wait_for(lock, 10s, [&] { return arrived >= kSplit; });
    testkit::set_trickling_content(res, 100ms, 3200, 80);
  });
  server.start();
  auto options = http::launcher_client_options();
  options.read_timeout = 10s;
  options.min_rate = {100, 1s};
  options.shared_rate = {1000, 1s};
  const auto client = make_client(options).without_total_limit();
  auto get = [&](const std::string& path) {
    return client.send(http::Request::get(server.base_url() + path));
  };

  for (const std::string path : {"/drip", "/alone"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    auto r = get(path);
    ASSERT_FALSE(r.has_value());
    EXPECT_LT(elapsed_since(start), 5s);
    EXPECT_EQ(r.error().message, "verbinding met 127.0.0.1 te traag");
    EXPECT_EQ(r.error().cause, http::Cause::too_slow);
    EXPECT_TRUE(r.error().in_body);
    EXPECT_EQ(r.error().detail, "under 1000 bytes in 1000 ms");  // the shared rate
  }

  auto steady = get("/steady");
  ASSERT_TRUE(steady.has_value()) << steady.error().message;
  EXPECT_EQ(steady->body.size(), 4000u);

  std::vector<std::thread> threads;
  std::vector<std::optional<http::Error>> errors(kSplit);
  for (int i = 0; i < kSplit; ++i) {
    threads.emplace_back([&, i] {
      auto r = get("/split");
      if (!r)
        errors[i] = r.error();
      else if (r->body.size() != 3200)
        errors[i] = http::Error{.message = "size " + std::to_string(r->body.size())};
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_FALSE(e.has_value()) << e->message << " " << e->detail;
}

// The client's total limit holds for every request unless it sets its own;
// the download handle drops it, so a body that keeps coming fast enough for
// the minimum rate may take longer.
TEST(Client, TotalLimitAndTheDownloadHandle) {
  FakeHttpServer server;
  // 200 bytes every 200 ms for 2 s.
  server.server().Get("/steady", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, 200ms, 2000, 200);
  });
  server.start();
  auto options = http::launcher_client_options();
  options.timeout = 1s;
  options.min_rate = {100, 1s};
  const auto client = make_client(options);
  const auto steady = http::Request::get(server.base_url() + "/steady");

  auto limited = client.send(steady);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().message, "127.0.0.1 antwoordde niet op tijd");

  auto download = client.without_total_limit().send(steady);
  ASSERT_TRUE(download.has_value()) << download.error().message;
  EXPECT_EQ(download->body, std::string(2000, 'x'));

  // A limit of the request's own still holds there.
  auto own = client.without_total_limit().send(http::Request(steady).timeout_after(500ms));
  ASSERT_FALSE(own.has_value());
  EXPECT_TRUE(own.error().timed_out);
}

TEST(Client, ConnectTimeLimitAndRefusedConnection) {
  // A listener whose accept queue is full: further connection attempts get no
  // answer at all, as with an unreachable host.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(s);
  }
  // The queue is full once the first of them is through.
  pollfd through{fillers[0], POLLOUT, 0};
  ASSERT_EQ(::poll(&through, 1, static_cast<int>(testkit::kHangGuard / 1ms)), 1);

  auto options = http::launcher_client_options();
  options.connect_timeout = 300ms;
  // The other limits far off, so only the connect limit can end it.
  options.timeout = 10 * testkit::kHangGuard;
  options.read_timeout = 10 * testkit::kHangGuard;
  auto client = make_client(options);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto start = std::chrono::steady_clock::now();
  auto r = client.send(http::Request::get(url));
  auto took = elapsed_since(start);
  for (int s : fillers) ::close(s);
  ::close(listener);
  ASSERT_FALSE(r.has_value());
  EXPECT_LT(took, testkit::kHangGuard);
  EXPECT_EQ(r.error().message, "127.0.0.1 antwoordde niet op tijd");
  EXPECT_TRUE(r.error().timed_out);
  EXPECT_TRUE(r.error().connect_failed);

  const std::string refused_url = "http://127.0.0.1:" + std::to_string(closed_port());
  auto refused = client.send(http::Request::get(refused_url));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "geen verbinding met 127.0.0.1");
  EXPECT_FALSE(refused.error().in_body);
  EXPECT_FALSE(refused.error().refused_before_sending());
  EXPECT_TRUE(refused.error().connect_failed);
  EXPECT_FALSE(refused.error().timed_out);
}

TEST(Client, AddressesAreNormalisedAsShownInTexts) {
  FakeHttpServer server;
  std::string seen_path;
  server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seen_path = req.path;
    res.set_content("ok", "text/plain");
  });
  server.start();
  auto client = make_client();
  const std::string port = std::to_string(server.port());
  auto r = client.send(http::Request::get("HTTP://LocalHost:" + port + "/a b?q=\xc3\xa9#frag"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->url, "http://localhost:" + port + "/a%20b?q=%C3%A9#frag");
  EXPECT_EQ(seen_path, "/a b");
  auto refused =
      client.send(http::Request::get("http://127.0.0.1:" + std::to_string(closed_port()) + "?x=1"));
  ASSERT_FALSE(refused.has_value());
  // The text names the host only: a path or query may carry a secret.
  EXPECT_EQ(refused.error().message, "geen verbinding met 127.0.0.1");
}

TEST(Client, AddressErrorsAreBuilderErrors) {
  auto client = make_client();
  auto bad = client.send(http::Request::get("not an address"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "ongeldig adres");
  auto ftp = client.send(http::Request::get("ftp://127.0.0.1/file"));
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().message, "adres van een soort die niet wordt ondersteund (127.0.0.1)");
  EXPECT_TRUE(ftp.error().refused_before_sending());
}

// A header must not be able to add lines of its own to the request, whatever
// text (a token from a reply, a name from a file) it was built from.
TEST(Client, HeaderTextsThatWouldSplitTheRequestAreRefused) {
  FakeHttpServer server;
  std::atomic<int> hits{0};
  std::atomic<bool> injected{false};
  server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    if (req.has_header("X-Injected")) injected = true;
    res.set_content("ok", "text/plain");
  });
  server.start();
  auto client = make_client();
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Authorization", "Bearer a\r\nX-Injected: yes"},
      {"Authorization", "Bearer a\nX-Injected: yes"},
      {"Authorization", std::string("Bearer a\0X", 10)},
      {"X-Name\r\nX-Injected", "yes"},
      {"X Name", "yes"},
      {"", "yes"},
  };
  for (const auto& [name, value] : bad) {
    auto r = client.send(http::Request::get(server.base_url() + "/").header(name, value));
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(r.error().refused_before_sending()) << name;
    EXPECT_EQ(r.error().message, "ongeldig verzoek") << name;
  }
  EXPECT_EQ(hits.load(), 0);
  EXPECT_FALSE(injected.load());
  // Tabs and text beyond ASCII are fine in a value.
  auto ok =
      client.send(http::Request::get(server.base_url() + "/").header("X-Note", "a\tb \xc3\xa9"));
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(hits.load(), 1);
}

TEST(Redirects, FollowedRefusedAndLimited) {
  FakeHttpServer server;
  std::atomic<int> loop_hits{0};
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> at_target;  // method, body
  server.server().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/middle", 301);
  });
  server.server().Get("/middle", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("target?x=1", 302);
  });
  auto target = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    at_target.emplace_back(req.method, req.body);
    res.set_content("arrived", "text/plain");
  };
  server.server().Get("/target", target);
  server.server().Post("/target", target);
  server.server().Post("/post303", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 303);
  });
  server.server().Post("/post307", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 307);
  });
  server.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    ++loop_hits;
    res.set_redirect("/loop", 302);
  });
  server.start();
  auto client = make_client();

  auto followed = client.send(http::Request::get(server.base_url() + "/start"));
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.base_url() + "/target?x=1");

  auto refused = client.send(http::Request::get(server.base_url() + "/start").no_redirects());
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 301);
  EXPECT_EQ(refused->reason, "Moved Permanently");
  EXPECT_EQ(refused->headers.get("location").value(), "/middle");
  EXPECT_EQ(refused->url, server.base_url() + "/start");

  ASSERT_TRUE(client.send(http::Request::post(server.base_url() + "/post303").json("{}")));
  ASSERT_TRUE(client.send(http::Request::post(server.base_url() + "/post307").json("{\"k\":2}")));
  {
    std::lock_guard g(m);
    ASSERT_EQ(at_target.size(), 3u);
    EXPECT_EQ(at_target[1], (std::pair<std::string, std::string>{"GET", ""}));
    EXPECT_EQ(at_target[2], (std::pair<std::string, std::string>{"POST", "{\"k\":2}"}));
  }

  auto looping = client.send(http::Request::get(server.base_url() + "/loop"));
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error().cause, http::Cause::too_many_redirects);
  EXPECT_EQ(looping.error().message, "te veel doorverwijzingen bij 127.0.0.1");
  EXPECT_EQ(loop_hits.load(), 11);  // the first request and ten redirects
}

TEST(Redirects, CredentialsStayWithTheirHostAndPort) {
  FakeHttpServer other;
  std::mutex m;
  using Seen = std::tuple<std::string, std::string, std::string>;  // authorization, cookie, secret
  std::vector<Seen> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    seen.emplace_back(req.get_header_value("Authorization"), req.get_header_value("Cookie"),
                      req.get_header_value("X-Launcher-Secret"));
    res.set_content("ok", "text/plain");
  };
  other.server().Get("/landing", record);
  other.start();

  FakeHttpServer origin;
  const std::string other_by_name = "http://localhost:" + std::to_string(other.port()) + "/landing";
  origin.server().Get("/to-name", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other_by_name, 302);
  });
  origin.server().Get("/to-port", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "/landing", 307);
  });
  origin.server().Get("/same", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/landing", 302);
  });
  origin.server().Get("/landing", record);
  origin.start();
  auto client = make_client();

  for (const char* path : {"/to-name", "/to-port", "/same"}) {
    auto r = client.send(http::Request::get(origin.base_url() + path)
                             .bearer_auth("secret-token")
                             .header("Cookie", "session=1")
                             .credential_header("X-Launcher-Secret", "link-secret"));
    ASSERT_TRUE(r.has_value()) << path << ": " << r.error().message;
  }
  std::lock_guard g(m);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Seen{"", "", ""}));  // other host name
  EXPECT_EQ(seen[1], (Seen{"", "", ""}));  // same address, other port
  EXPECT_EQ(seen[2], (Seen{"Bearer secret-token", "session=1", "link-secret"}));
}

// A request that began on https is never carried on over plain http,
// whatever the host: this machine, the local network, a link-local address.
// Nothing reaches the plain address (anything sent to another host would go
// through the proxy here); another https hop is followed.
TEST(Redirects, NeverFromHttpsDownToPlainHttp) {
  CountingServer proxy("via proxy");
  CountingServer plain("plain");
  FakeHttpServer backend;
  backend.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  std::string target;
  int code = 302;
  auto away = [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target, code);
  };
  backend.server().Get("/away", away);
  backend.server().Post("/away", away);
  backend.start();
  testkit::TlsFront front(backend.port());
  testkit::TempEnv env;
  env.set("http_proxy", proxy.server.base_url());
  env.set("no_proxy", "127.0.0.1,localhost");
  auto options = http::launcher_client_options();
  options.trusted_certificates = front.certificate_pem();
  auto client = make_client(options);

  const std::string port = std::to_string(plain.server.port());
  struct Case {
    std::string target;
    std::string host;
    int code;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/x", "127.0.0.1", 302},
      {"http://localhost:" + port + "/x", "localhost", 301},
      {"http://[::1]:" + port + "/x", "[::1]", 307},
      {"http://169.254.169.254/latest/meta-data/", "169.254.169.254", 302},
      {"http://192.168.1.20/x", "192.168.1.20", 308},
      {"http://10.0.0.1:8080/x", "10.0.0.1", 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    target = c.target;
    code = c.code;
    for (const auto& request : {http::Request::get(front.base_url() + "/away"),
                                http::Request::post(front.base_url() + "/away").json("{}")}) {
      auto r = client.send(request);
      ASSERT_FALSE(r.has_value()) << r->body;
      EXPECT_TRUE(r.error().refused_before_sending());
      EXPECT_EQ(r.error().cause, http::Cause::plain_http_refused);
      EXPECT_EQ(r.error().message,
                "onbeveiligde verbinding met " + c.host + " geweigerd (alleen https)");
      EXPECT_EQ(base::Error(r.error()).kind(), base::ErrorKind::invalid);
    }
  }
  EXPECT_EQ(plain.hits.load(), 0);
  EXPECT_EQ(proxy.hits.load(), 0);

  target = front.base_url() + "/landing";
  auto secure = client.send(http::Request::get(front.base_url() + "/away"));
  ASSERT_TRUE(secure.has_value()) << secure.error().message;
  EXPECT_EQ(secure->body, "secure");
  EXPECT_EQ(secure->url, front.base_url() + "/landing");
}

TEST(Streaming, WithAndWithoutContentLengthAndAbort) {
  FakeHttpServer server;
  const std::string big(300'000, 'z');
  server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset < 30) {
        sink.write("0123456789", 10);
      } else {
        sink.done();
      }
      return true;
    });
  });
  server.server().Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("redirect body must not reach the reader", "text/plain");
    res.status = 302;
    res.set_header("Location", "/chunked");
  });
  server.start();
  auto client = make_client();

  struct Seen {
    std::optional<std::uint64_t> length;
    int heads = 0;
    std::string body;
    int chunks = 0;
  };
  auto stream = [&](const std::string& path, Seen& seen, int stop_after_chunks = -1) {
    http::StreamHandler handler;
    handler.on_head = [&](const http::ResponseHead& head) {
      ++seen.heads;
      seen.length = head.content_length;
      return true;
    };
    handler.on_data = [&](std::string_view chunk) {
      seen.body.append(chunk);
      return ++seen.chunks != stop_after_chunks;
    };
    return client.send_streaming(http::Request::get(server.base_url() + path), handler);
  };

  Seen sized;
  auto head = stream("/sized", sized);
  ASSERT_TRUE(head.has_value()) << head.error().message;
  EXPECT_EQ(sized.heads, 1);
  EXPECT_EQ(sized.length, big.size());
  EXPECT_EQ(sized.body, big);
  EXPECT_GT(sized.chunks, 1);

  Seen chunked;
  ASSERT_TRUE(stream("/chunked", chunked).has_value());
  EXPECT_FALSE(chunked.length.has_value());
  EXPECT_EQ(chunked.body, "012345678901234567890123456789");

  Seen redirected;
  auto via = stream("/redirect", redirected);
  ASSERT_TRUE(via.has_value());
  EXPECT_EQ(redirected.heads, 1);
  EXPECT_EQ(via->url, server.base_url() + "/chunked");
  EXPECT_EQ(redirected.body, "012345678901234567890123456789");

  Seen stopped;
  auto aborted = stream("/sized", stopped, 1);
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error().cause, http::Cause::stopped);
  EXPECT_EQ(stopped.chunks, 1);

  // The client stays usable after an aborted transfer.
  auto again = client.send(http::Request::get(server.base_url() + "/sized"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->body.size(), big.size());
}

TEST(HttpsOnly, RefusesPlainHttpBeforeSendingAnything) {
  // Every plain-http request in this test would go through this proxy, so it
  // sees anything that is sent.
  CountingServer proxy("via proxy");
  std::atomic<int>& proxied = proxy.hits;
  FakeHttpServer local;
  local.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("local", "text/plain");
  });
  local.start();

  testkit::TempEnv env;
  env.set("http_proxy", proxy.server.base_url());
  env.set("no_proxy", "127.0.0.1,localhost");

  auto options = http::launcher_client_options();
  options.https_only = true;
  auto strict = make_client(options);
  auto r = strict.send(http::Request::get("http://192.0.2.1/x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().refused_before_sending());
  EXPECT_EQ(r.error().message, "onbeveiligde verbinding met 192.0.2.1 geweigerd (alleen https)");
  EXPECT_EQ(proxied.load(), 0);

  // A redirect to plain http elsewhere is refused the same way.
  local.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://192.0.2.1/y", 302);
  });
  auto away = strict.send(http::Request::get(local.base_url() + "/away"));
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().message, "onbeveiligde verbinding met 192.0.2.1 geweigerd (alleen https)");
  EXPECT_EQ(proxied.load(), 0);

  // Loopback stays reachable over http.
  auto loopback = strict.send(http::Request::get(local.base_url() + "/"));
  ASSERT_TRUE(loopback.has_value()) << loopback.error().message;
  EXPECT_EQ(loopback->body, "local");

  // Without https-only the same address goes out, here through the proxy
  // from the environment.
  auto relaxed = make_client();
  auto through = relaxed.send(http::Request::get("http://192.0.2.1/x"));
  ASSERT_TRUE(through.has_value()) << through.error().message;
  EXPECT_EQ(through->body, "via proxy");
  EXPECT_EQ(proxied.load(), 1);

  // A client told to ignore the environment does not use the proxy.
  auto direct_options = http::launcher_client_options();
  direct_options.proxy_from_environment = false;
  auto direct = make_client(direct_options);
  auto direct_local = direct.send(http::Request::get(local.base_url() + "/"));
  ASSERT_TRUE(direct_local.has_value());
  EXPECT_EQ(proxied.load(), 1);
}

TEST(StatusErrors, ClientAndServerErrorTexts) {
  http::ResponseHead head;
  head.url = "https://example.invalid/api?token=secret";
  const std::pair<int, std::string> cases[] = {
      {404, "niet gevonden op example.invalid (HTTP 404)"},
      {403, "example.invalid weigerde het verzoek (HTTP 403)"},
      {599, "storing bij example.invalid (HTTP 599)"},
  };
  for (const auto& [status, text] : cases) {
    head.status = status;
    EXPECT_EQ(http::error_for_status(head)->message, text);
  }
  head.status = 302;
  EXPECT_FALSE(http::error_for_status(head).has_value());
  EXPECT_EQ(http::decode_error(head).message, "antwoord niet leesbaar");
}

// The client's texts in players' words: one row per kind of failure.
TEST(CauseTexts, OneDutchTextPerCause) {
  using C = http::Cause;
  const std::pair<C, std::string> rows[] = {
      {C::bad_address, "ongeldig adres"},
      {C::unsupported_scheme, "adres van een soort die niet wordt ondersteund (h.example)"},
      {C::plain_http_refused, "onbeveiligde verbinding met h.example geweigerd (alleen https)"},
      {C::bad_header, "ongeldig verzoek"},
      {C::host_not_found, "server niet gevonden (h.example)"},
      {C::proxy_not_found, "proxyserver niet gevonden"},
      {C::no_connection, "geen verbinding met h.example"},
      {C::timed_out, "h.example antwoordde niet op tijd"},
      {C::too_slow, "verbinding met h.example te traag"},
      {C::stalled, "antwoord van h.example stokt"},
      {C::secure_connection_failed, "beveiligde verbinding met h.example mislukt"},
      {C::connection_lost, "verbinding met h.example verbroken"},
      {C::bad_reply, "antwoord van h.example niet leesbaar"},
      {C::too_many_redirects, "te veel doorverwijzingen bij h.example"},
      {C::bad_redirect, "ongeldige doorverwijzing bij h.example"},
      {C::body_broken, "antwoord van h.example brak af"},
      {C::body_cut, "antwoord van h.example onvolledig"},
      {C::too_large, "antwoord te groot (h.example)"},
      {C::stopped, "overdracht afgebroken"},
      {C::not_readable, "antwoord niet leesbaar"},
      {C::status_not_found, "niet gevonden op h.example (HTTP 410)"},
      {C::status_refused, "h.example weigerde het verzoek (HTTP 410)"},
      {C::status_server, "storing bij h.example (HTTP 410)"},
      {C::other, "verzoek aan h.example mislukt"},
  };
  for (const auto& [cause, text] : rows) EXPECT_EQ(http::cause_text(cause, "h.example", 410), text);
  EXPECT_EQ(http::cause_text(C::no_connection), "geen verbinding met de server");
}

// The cause in full (curl's words, the origin) reaches the failure log; the
// path and query, which may hold a secret, reach neither text nor log.
TEST(CauseTexts, FailureLogGetsTheCauseWithoutPathOrQuery) {
  std::vector<std::string> lines;
  std::mutex mutex;
  auto options = http::launcher_client_options();
  options.failure_log = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port());
  auto refused =
      make_client(options).send(http::Request::get(origin + "/hook/secret-token?key=secret"));
  // Another client has a log of its own, or none.
  EXPECT_FALSE(make_client().send(http::Request::get(origin + "/x")));
  ASSERT_FALSE(refused.has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("HTTP: geen verbinding met 127.0.0.1 [")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("] " + origin)) << lines[0];
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
  EXPECT_EQ(refused.error().message.find("secret"), std::string::npos);
}

// An endless body ends at the request's cap with "antwoord te groot", having
// read hardly more than the cap; the server gives up after 512 MiB, so the
// test ends either way.
TEST(Client, ReplyBodiesInMemoryHaveACap) {
  FakeHttpServer server;
  std::atomic<std::uint64_t> served{0};
  server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    testkit::set_endless_content(res, served);
  });
  server.server().Get("/ten", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "text/plain");
  });
  server.start();
  auto client = make_client();

  auto endless = client.send(http::Request::get(server.base_url() + "/endless").timeout_after(60s));
  ASSERT_FALSE(endless.has_value());
  EXPECT_TRUE(endless.error().in_body);
  EXPECT_EQ(endless.error().cause, http::Cause::too_large);
  EXPECT_EQ(endless.error().message, "antwoord te groot (127.0.0.1)");
  EXPECT_LT(served.load(), http::kDefaultMaxBodyBytes + (std::uint64_t{32} << 20));

  // The cap is the request's own; the head stays for the caller that keeps it.
  auto exact = client.send(http::Request::get(server.base_url() + "/ten").max_body(10));
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->body, "0123456789");
  auto over =
      http::send_keeping_head(client, http::Request::get(server.base_url() + "/ten").max_body(9));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().error.cause, http::Cause::too_large);
  ASSERT_TRUE(over.error().head.has_value());
  EXPECT_EQ(over.error().head->status, 200);
}

}  // namespace

TEST(Url, CredentialsFollowOnlyToTheSameHostPortWithoutADowngrade) {
  struct Case {
    const char* from;
    const char* to;
    bool follow;
  };
  const Case cases[] = {
      {"https://site.example/a", "https://site.example/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
      {"http://site.example/a", "https://site.example:80/b", true},
      {"https://site.example:8443/a", "http://site.example:8443/b", false},
      {"https://site.example/a", "https://other.example/b", false},
      {"http://127.0.0.1:8080/a", "http://localhost:8080/b", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", false},
  };
  for (const auto& c : cases) {
    auto from = http::detail::Url::parse(c.from);
    auto to = http::detail::Url::parse(c.to);
    ASSERT_TRUE(from && to) << c.from << " " << c.to;
    EXPECT_EQ(from->credentials_may_follow_to(*to), c.follow) << c.from << " -> " << c.to;
  }
}

// An address's text is what the wire sees: reading it again changes nothing,
// also for a host that was percent-encoded (found by fuzzing).
TEST(Url, NormalisedTextReadsBackUnchanged) {
  struct Case {
    const char* address;
    const char* reference;  // resolved against the address; empty: none
    const char* text;
  };
  const Case cases[] = {
      {"p:/1%36", "S...\"\"\"", "p://0.0.0.16/S...%22%22%22"},
      {"http://1%36/", "", "http://0.0.0.16/"},
      {"http://127%2e0%2e0%2e1:8080/x", "", "http://127.0.0.1:8080/x"},
      {"https://zelk.example/a", "../b?c", "https://zelk.example/b?c"},
  };
  for (const auto& c : cases) {
    auto url = http::detail::Url::parse(c.address);
    ASSERT_TRUE(url) << c.address;
    if (*c.reference) url = url->resolve(c.reference);
    ASSERT_TRUE(url) << c.address << " " << c.reference;
    EXPECT_EQ(url->text(), c.text);
    auto again = http::detail::Url::parse(url->text());
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(again->text(), url->text());
  }
}

// A request that names a service (and part) passes them to every failure and
// to the reply's head, and tells the service watch whether the service answered: a reply
// below 500 is an answer, a 5xx or no reply is not, a refused address before
// sending and a request that names no service tell nothing.
TEST(Client, NamedServiceTagsFailuresAndTellsTheWatch) {
  FakeHttpServer server;
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.server().Get("/busy",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  server.start();
  using Failure = std::optional<base::ErrorKind>;
  std::vector<std::tuple<base::Service, base::Area, Failure>> told;
  std::mutex mutex;
  auto options = http::launcher_client_options();
  options.service_watch = [&](base::Service service, base::Area area, Failure failure) {
    std::lock_guard lock(mutex);
    told.emplace_back(service, area, failure);
  };
  const auto client = make_client(options);
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  auto named = [](std::string url) {
    return http::Request::get(std::move(url))
        .for_service(base::Service::website, base::Area::store);
  };

  auto ok = client.send(named(server.base_url() + "/ok"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->service, base::Service::website);
  EXPECT_EQ(ok->area, base::Area::store);
  auto missing = client.send(named(server.base_url() + "/nowhere"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(http::error_for_status(*missing)->service, base::Service::website);
  EXPECT_EQ(http::decode_error(*missing).service, base::Service::website);
  EXPECT_EQ(base::Error(http::decode_error(*missing)).area(), base::Area::store);
  auto busy = client.send(named(server.base_url() + "/busy"));
  ASSERT_TRUE(busy);
  const base::Error busy_error = *http::error_for_status(*busy);
  EXPECT_EQ(busy_error.kind(), base::ErrorKind::server);
  EXPECT_EQ(busy_error.service(), base::Service::website);
  auto refused = client.send(named(closed + "/x"));
  ASSERT_FALSE(refused);
  const base::Error refused_error = refused.error();
  EXPECT_EQ(refused_error.kind(), base::ErrorKind::offline);
  EXPECT_EQ(refused_error.service(), base::Service::website);
  EXPECT_EQ(refused_error.area(), base::Area::store);
  EXPECT_FALSE(client.send(named("ftp://127.0.0.1/x")));
  EXPECT_TRUE(client.send(http::Request::get(server.base_url() + "/busy")));
  // A client made from its options tells the same watch; another client, none.
  EXPECT_TRUE(http::https_only_client(client)->send(named(server.base_url() + "/ok")));
  EXPECT_TRUE(make_client().send(named(server.base_url() + "/ok")));

  using W = std::tuple<base::Service, base::Area, Failure>;
  const auto store = base::Area::store;
  EXPECT_EQ(told, (std::vector<W>{{base::Service::website, store, std::nullopt},
                                  {base::Service::website, store, std::nullopt},
                                  {base::Service::website, store, base::ErrorKind::server},
                                  {base::Service::website, store, base::ErrorKind::offline},
                                  {base::Service::website, store, std::nullopt}}));
}

// On a computer without a network (a namespace whose one device is down) a
// name that does not resolve and an address without a route are no_network,
// told apart from a server that refuses (offline, above) or fails (server);
// the watch hears the same kind.
TEST(Client, NoNetworkIsToldApartFromAServerAway) {
  auto isolated = testkit::NetworkNamespace::create();
  if (!isolated) GTEST_SKIP() << "a network namespace needs root";
  std::vector<std::optional<base::ErrorKind>> told;
  std::mutex mutex;
  auto options = http::launcher_client_options();
  options.service_watch = [&](base::Service, base::Area, std::optional<base::ErrorKind> failure) {
    std::lock_guard lock(mutex);
    told.push_back(failure);
  };
  const auto client = make_client(options);
  isolated->run([&] {
    for (std::string url : {"http://127.0.0.1:" + std::to_string(closed_port()) + "/x",
                            std::string("http://nergens.invalid/x")}) {
      auto r = client.send(http::Request::get(url).for_service(base::Service::mods));
      ASSERT_FALSE(r) << url;
      EXPECT_TRUE(r.error().no_network) << url << ": " << r.error().detail;
      const base::Error e = r.error();
      EXPECT_EQ(e.kind(), base::ErrorKind::no_network) << url << ": " << e;
      EXPECT_EQ(e.service(), base::Service::mods);
    }
  });
  EXPECT_EQ(told, (std::vector<std::optional<base::ErrorKind>>(2, base::ErrorKind::no_network)));
}

// A reply longer or shorter than its Content-Length never spoils the next
// request: a connection whose reply was cut, over-long or refused is dropped,
// a reply that cannot be read is the server's fault (never the address's),
// and a GET whose kept-open connection held the last reply's leftovers, or
// whose body was cut short, is asked again on a new connection, once.
TEST(KeptConnections, RepliesOfTheWrongLengthSpoilNoLaterRequest) {
  using Server = testkit::RawHttpServer;
  using Then = Server::Then;
  const std::string good = testkit::http_reply("world");
  const std::string long_body(100'000, 'x');
  struct Case {
    std::string name;
    Server::Script script;
    std::string first_body = "hello";
    // The second request; the first is always a GET.
    std::string second_method = "GET";
    // The first request's failure, where it fails.
    std::optional<std::pair<base::ErrorKind, std::string>> first_fails;
    std::optional<std::pair<base::ErrorKind, std::string>> second_fails;
    int connections;
  };
  const Case cases[] = {
      {"over-long at once: the next request takes a new connection",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection == 1) return {testkit::http_reply("helloEXTRA", 5)};
         return {good};
       },
       "hello", "GET", std::nullopt, std::nullopt, 2},
      {"over-long past a long body (read only to its length): dropped, a POST goes on a new one",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection == 1) return {testkit::http_reply(long_body + "EXTRA", long_body.size())};
         return {good};
       },
       long_body, "POST", std::nullopt, std::nullopt, 2},
      {"over-long late: its leftovers are read as the next reply, which is asked again",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection > 1) return {good};
         if (r.on_connection == 1) return {testkit::http_reply("hello")};
         return {"EXTRA" + good};
       },
       "hello", "GET", std::nullopt, std::nullopt, 2},
      {"over-long late before a POST: the POST takes a connection of its own",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection > 1) return {good};
         if (r.on_connection == 1) return {testkit::http_reply("hello")};
         return {"EXTRA" + good};
       },
       "hello", "POST", std::nullopt, std::nullopt, 2},
      {"cut: closed before its length, asked once more on a new connection",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection == 1) return {testkit::http_reply("hel", 5), Then::close};
         return {good};
       },
       "world", "GET", std::nullopt, std::nullopt, 2},
      {"cut twice: the second cut stands, the server's fault",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection <= 2) return {testkit::http_reply("hel", 5), Then::close};
         return {good};
       },
       "hello", "GET", std::pair{base::ErrorKind::server, "antwoord van 127.0.0.1 onvolledig"},
       std::nullopt, 3},
      {"no HTTP at all, on a new connection: the server's fault, asked once",
       [&](const Server::Request& r) -> Server::Answer {
         if (r.connection == 1) return {"SSH-2.0-OpenSSH_9.2\r\n", Then::close};
         return {good};
       },
       "hello", "GET", std::pair{base::ErrorKind::server, "antwoord van 127.0.0.1 niet leesbaar"},
       std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.script);
    const auto client = make_client();
    auto named = [&](std::string method) {
      http::Request request = http::Request::get(server.url() + "/file");
      request.method = std::move(method);
      return request.for_service(base::Service::game_files);
    };
    auto check = [](const base::Result<http::Response, http::Error>& r, const std::string& body,
                    const std::optional<std::pair<base::ErrorKind, std::string>>& fails) {
      if (!fails) {
        ASSERT_TRUE(r) << r.error().message << " [" << r.error().detail << "]";
        EXPECT_EQ(r->body, body);
        return;
      }
      ASSERT_FALSE(r);
      const base::Error e = r.error();
      EXPECT_EQ(e.kind(), fails->first) << e << " [" << r.error().detail << "]";
      EXPECT_EQ(e.text(), fails->second);
      EXPECT_EQ(e.service(), base::Service::game_files);
    };
    check(client.send(named("GET")), c.first_body, c.first_fails);
    check(client.send(named(c.second_method)), "world", c.second_fails);
    EXPECT_EQ(server.connections(), c.connections);
    // Whatever came before, the client goes on.
    check(client.send(named("GET")), "world", std::nullopt);
  }
}

// A reply that began and then stopped coming ends as stalled, a failure of
// its own beside a server that never answered.
TEST(KeptConnections, AStalledBodyIsToldApartFromNoAnswer) {
  using Server = testkit::RawHttpServer;
  Server server([](const Server::Request& r) -> Server::Answer {
    if (r.target == "/body") return {testkit::http_reply("begun", 100'000), Server::Then::hold};
    return {"", Server::Then::hold};
  });
  auto options = http::launcher_client_options();
  // Short, yet far above a busy machine's pause before bytes that do come.
  options.read_timeout = 1s;
  const auto client = make_client(options).without_total_limit();
  struct Case {
    std::string path;
    http::Cause cause;
    base::Reason reason;
    std::string text;
  };
  const Case cases[] = {
      {"/body", http::Cause::stalled, base::Reason::stalled, "antwoord van 127.0.0.1 stokt"},
      {"/head", http::Cause::timed_out, base::Reason::none, "127.0.0.1 antwoordde niet op tijd"},
  };
  for (const Case& c : cases) {
    auto r =
        client.send(http::Request::get(server.url() + c.path).for_service(base::Service::java));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().cause, c.cause) << c.path;
    const base::Error e = r.error();
    EXPECT_EQ(e.kind(), base::ErrorKind::offline) << e;
    EXPECT_EQ(e.reason(), c.reason) << e;
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.service(), base::Service::java);
  }
}

// A request that changes something reaches the server at most once, even
// where a kept connection waits to take it: a server that reads it and
// closes without a word (or cuts its answer short) gets it once, and the
// caller hears a failure. On a kept connection that died under it, curl
// would send it again by itself.
TEST(ChangingRequests, ReachTheServerOnceWhateverBecomesOfTheConnection) {
  using Server = testkit::RawHttpServer;
  std::mutex mutex;
  std::map<std::string, int> arrived;  // "<method> <target>"
  Server server([&](const Server::Request& r) -> Server::Answer {
    {
      std::lock_guard lock(mutex);
      ++arrived[r.method + " " + r.target];
    }
    if (r.method == "GET") return {testkit::http_reply("kept")};
    if (r.target == "/cut") return {testkit::http_reply("{}", 100), Server::Then::close};
    return {"", Server::Then::close};
  });
  const auto client = make_client();
  struct Case {
    std::string method;
    std::string target;
    std::string text;
  };
  const Case cases[] = {
      {"POST", "/buy", "verbinding met 127.0.0.1 verbroken"},
      {"PUT", "/outfit", "verbinding met 127.0.0.1 verbroken"},
      {"PATCH", "/outfit", "verbinding met 127.0.0.1 verbroken"},
      {"DELETE", "/friend", "verbinding met 127.0.0.1 verbroken"},
      {"POST", "/cut", "antwoord van 127.0.0.1 onvolledig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The GET leaves its connection open for the next request.
    ASSERT_TRUE(client.send(http::Request::get(server.url() + "/warm")));
    http::Request request = http::Request::post(server.url() + c.target).json(R"({"id":"hoed"})");
    request.method = c.method;
    auto sent = client.send(request.for_service(base::Service::website, base::Area::store));
    ASSERT_FALSE(sent);
    const base::Error e = sent.error();
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.service(), base::Service::website);
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrived[c.method + " " + c.target], 1);
    arrived.erase(c.method + " " + c.target);
  }
}

// Bytes that break HTTP's framing after the head (a chunk that holds more
// than it announced) are the server's fault, unreadable; a line that breaks
// under the body is not.
TEST(Replies, BodiesThatBreakTheFramingAreUnreadableALineThatBreaksIsNot) {
  using Server = testkit::RawHttpServer;
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  Server server([&](const Server::Request& r) -> Server::Answer {
    if (r.target == "/chunk-too-long")
      return {chunked_head + "5\r\nforged answer!\r\n0\r\n\r\n", Server::Then::close};
    if (r.target == "/chunk-size-not-hex")
      return {chunked_head + "zz\r\nabc\r\n0\r\n\r\n", Server::Then::close};
    return {testkit::http_reply("begun", 100'000), Server::Then::reset};
  });
  const auto client = make_client();
  struct Case {
    std::string path;
    base::ErrorKind kind;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"/chunk-too-long", base::ErrorKind::server, "antwoord van 127.0.0.1 niet leesbaar"},
      {"/chunk-size-not-hex", base::ErrorKind::server, "antwoord van 127.0.0.1 niet leesbaar"},
      // Whether the reset came before or after the head was read, it is the line's.
      {"/reset", base::ErrorKind::offline, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = client.send(
        http::Request::get(server.url() + c.path).for_service(base::Service::game_files));
    ASSERT_FALSE(r);
    const base::Error e = r.error();
    EXPECT_EQ(e.kind(), c.kind) << e << " [" << r.error().detail << "]";
    if (c.text) EXPECT_EQ(e.text(), *c.text);
    EXPECT_EQ(e.service(), base::Service::game_files);
  }
}

// A GET whose body was cut short is asked once more where its reader can
// start over (a download's sink and checks start again); a reader that
// cannot is told of the cut.
TEST(Replies, ACutBodyIsAskedOnceMoreWhereItsReaderCanStartOver) {
  using Server = testkit::RawHttpServer;
  const std::string whole(200'000, 'w');
  std::atomic<int> asked{0};
  Server server([&](const Server::Request&) -> Server::Answer {
    if (++asked % 2 == 1)
      return {testkit::http_reply(whole.substr(0, 1000), whole.size()), Server::Then::close};
    return {testkit::http_reply(whole)};
  });
  const auto client = make_client();
  const auto request = http::Request::get(server.url() + "/file");

  http::MemorySink sink;
  http::SizeValidator size(whole.size());
  auto streamed = http::transfer(client, request, sink, {.validators = {&size}});
  ASSERT_TRUE(streamed) << streamed.error().text;
  EXPECT_EQ(sink.bytes(), whole);
  EXPECT_EQ(asked, 2);

  std::string seen;
  auto raw = client.send_streaming(request, {.on_data = [&](std::string_view chunk) {
                                     seen.append(chunk);
                                     return true;
                                   }});
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().cause, http::Cause::body_cut);
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(asked, 3);
}

// The read time-out and the minimum rate measure on the client's clock: a
// body that stopped coming ends when that clock has moved past them, however
// little real time went by (a test that holds a reply still thus decides when
// its time runs out). A client without a clock is refused.
TEST(Client, TimeRulesMeasureOnTheClientsClock) {
  using Server = testkit::RawHttpServer;
  Server server([](const Server::Request&) -> Server::Answer {
    return {testkit::http_reply("begun", 100'000), Server::Then::hold};
  });
  struct Case {
    std::string name;
    std::chrono::milliseconds read_timeout;
    http::MinimumRate min_rate;
    http::Cause cause;
  };
  const Case cases[] = {
      {"read time-out", 1h, {}, http::Cause::stalled},
      {"minimum rate", 0ms, {1 << 20, 1h}, http::Cause::too_slow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<testkit::FakeClock>();
    auto options = http::launcher_client_options();
    options.clock = clock;
    // curl's own, on the system's clock: only a client that never ends the
    // request on its own clock comes to it.
    options.timeout = testkit::kHangGuard;
    options.read_timeout = c.read_timeout;
    options.min_rate = c.min_rate;
    options.shared_rate = {};
    const auto client = make_client(options);
    // The clock moves once the body has begun, so the bytes' arrival is no
    // activity after it.
    std::atomic<bool> begun{false};
    http::StreamHandler handler;
    handler.on_data = [&](std::string_view) {
      begun = true;
      return true;
    };
    auto reply = std::async(std::launch::async, [&] {
      return client.send_streaming(http::Request::get(server.url() + "/"), handler);
    });
    ASSERT_TRUE(testkit::eventually([&] { return begun.load(); }));
    clock->advance_ms(std::chrono::milliseconds(1h).count() + 1);
    auto r = reply.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().cause, c.cause);
    EXPECT_TRUE(r.error().in_body);
  }
  auto options = http::launcher_client_options();
  options.clock = nullptr;
  EXPECT_FALSE(http::Client::create(options));
}
