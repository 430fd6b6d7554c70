/*
 * Checks the command-line parser, the JSON reply and the whole relay, from the sign-in window to
 * the client's port. The relay tests run client_login_relay as a task while the test thread plays
 * the UI thread: it pumps posted work until the window appears, answers it as a player would, then
 * pumps on until the task ends. Outcomes are read back from the app's exit code and events, the
 * stored identity and launcher.log. Real loopback sockets take the client's place, because the
 * relay looks up a socket's owner before it posts.
 */
#include "launcher/src/signin/ms/login_relay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/async/runtime.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"

namespace signin::ms {
namespace {

using namespace test_support;

TEST(ParseLoginRequest, Table) {
  const std::string n16(16, 'a');
  using Args = std::vector<std::string>;
  const std::vector<std::pair<Args, std::optional<LoginRequest>>> cases = {
      {{"prog", "--login", "--reply", "52345", "--nonce", n16}, LoginRequest{n16, 52345}},
      {{"--nonce", "0123456789ABCDEF", "x", "--reply", "+8080", "--login"},
       LoginRequest{"0123456789ABCDEF", 8080}},
      {{"--login", "--reply", "1", "--nonce", std::string(128, 'F')},
       LoginRequest{std::string(128, 'F'), 1}},
      {{"--login", "--reply", "65535", "--nonce", n16}, LoginRequest{n16, 65535}},
      {{"--login", "--reply", "80", "--reply", "x", "--nonce", n16}, LoginRequest{n16, 80}},
      {{"--reply", "80", "--nonce", n16}, std::nullopt},
      {{"--login"}, std::nullopt},
      {{"--login", "--reply", "0", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "65536", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "-1", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "80a", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "+", "--nonce", n16}, std::nullopt},
      {{"--login", "--reply", "99999999999999999999", "--nonce", n16}, std::nullopt},
      {{"--login", "--nonce", n16, "--reply"}, std::nullopt},
      {{"--login", "--reply", "80", "--nonce"}, std::nullopt},
      {{"--login", "--reply", "80", "--nonce", std::string(15, 'a')}, std::nullopt},
      {{"--login", "--reply", "80", "--nonce", std::string(129, 'a')}, std::nullopt},
      {{"--login", "--reply", "80", "--nonce", std::string(14, 'a') + "\u00e9"}, std::nullopt},
      {{"--login", "--reply", "80", "--nonce", std::string(15, 'a') + "g"}, std::nullopt},
  };
  for (const auto& [args, expected] : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(parse_login_request(args), expected) << joined;
  }
}

TEST(ClientLoginReply, BothForms) {
  auth::Session s{"at", 1700000000, auth::Profile{kPlayerId, "Steve", std::nullopt}, "2535"};
  EXPECT_EQ(
      client_login_reply(s, "abcd"),
      R"({"accessToken":"at","expiresAt":1700000000,"name":"Steve","nonce":"abcd","ok":true,"uuid":")" +
          kPlayerId + R"(","xuid":"2535"})");
  // The failure form carries the error's text but not its kind, and still echoes the nonce.
  EXPECT_EQ(
      client_login_reply(base::fail(base::ErrorKind::stopped, "Inloggen geannuleerd."), "abcd"),
      R"({"error":"Inloggen geannuleerd.","nonce":"abcd","ok":false})");
}

// A socket listening on 127.0.0.1, made with the given file-system uid (the
// kernel records that uid as the socket's owner).
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listener(uid_t owner) {
    // On Linux setfsuid changes the calling thread alone, so the socket is made in a short-lived
    // thread and the test thread keeps its own identity. The join comes before fd is used below.
    std::thread([&] {
      const int previous = setfsuid(owner);
      // Non-blocking, so that accept in got_connection returns at once when nobody has connected.
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      setfsuid(previous);
    }).join();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    // The address was bound with port 0, which lets the kernel choose a free port; the choice is
    // read back here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd); }
  // The kernel completes connections into the listen backlog without an accept, so one made while
  // the relay ran is still found afterwards. A call takes one connection out of the queue.
  bool got_connection() const {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return false;
    close(c);
    return true;
  }
};

std::uint16_t free_port() {
  Listener probe(getuid());
  return probe.port;  // closed again when probe goes
}

class Relay : public WindowTest {
 protected:
  // Stands for start-up's flag: while it is true, a relay with exit_after_reply ends the app.
  std::atomic<bool> login_only{true};
  const std::string nonce = "00112233445566778899aabbccddeeff";

  // Runs the relay; the player answers the window with `query` ("" closes it).
  void run_relay(std::uint16_t port, const std::string& query, bool exit_after_reply = true,
                 std::chrono::milliseconds reply_limit = kClientReplyLimit) {
    // The reveal callback fails the test, which proves that the relay leaves the main window alone
    // even after a successful sign-in.
    SignInContext ctx{app,
                      "client-1",
                      client,
                      services.table(),
                      account_store,
                      [] { FAIL() << "main window brought back"; },
                      base::system_clock()};
    auto done = async::Runtime::shared().run([&, ctx] {
      client_login_relay(ctx, LoginRequest{nonce, port}, exit_after_reply, &login_only,
                         reply_limit);
    });
    // The sign-in opens its window through a posted closure and blocks until that has run, so this
    // thread has to pump or neither side moves on.
    ASSERT_TRUE(pump_until(*app, [&] { return host->window().has_value(); }));
    auto window = *host->window();
    EXPECT_TRUE(window.always_on_top);
    if (query.empty()) {
      host->close("mslogin");
    } else {
      // The state is random for each sign-in, so it is read from the window's address; a fixed one
      // would end as a state mismatch.
      std::string q = query;
      if (auto at = q.find("{state}"); at != std::string::npos)
        q.replace(at, 7, state_of(window.url));
      window.on_navigation(redirect_address(services.table()) + q);
    }
    // Work the task posts to the app, such as closing the window, runs on this thread. Short waits
    // alternate with run_posted, since a plain blocking wait would leave that work undone.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      app->run_posted();
    done.get();
  }
  std::string log() { return testkit::read_text(paths::logs_dir() / "launcher.log"); }
};

TEST_F(Relay, SuccessIsPostedToTheListeningClient) {
  testkit::FakeHttpServer client;
  // The handler runs on the server's thread, so the test takes the same lock to read bodies.
  std::mutex mu;
  std::vector<std::string> bodies;
  client.server().Post("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    bodies.push_back(req.get_header_value("Content-Type") + " " + req.body);
    res.status = 500;  // whatever the client answers, it counts as delivered
  });
  client.start();
  // Without this precondition a failed owner lookup would show up below as a missing post.
  ASSERT_TRUE(check_loopback_listener(static_cast<std::uint16_t>(client.port())).has_value());

  run_relay(static_cast<std::uint16_t>(client.port()), "?code=c&state={state}");
  {
    std::lock_guard lock(mu);
    // Exactly one body, although the server answered 500: delivery is not tried again.
    ASSERT_EQ(bodies.size(), 1u);
    // The expiry depends on the system clock, so the text is matched in pieces around it.
    EXPECT_TRUE(bodies[0].starts_with(R"(application/json {"accessToken":"mc-at","expiresAt":)"))
        << bodies[0];
    EXPECT_NE(bodies[0].find(R"("nonce":")" + nonce + R"(","ok":true,"uuid":")"),
              std::string::npos);
  }
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].name, "account-changed");
  EXPECT_TRUE(app->events()[0].payload.is_null());
  EXPECT_TRUE(auth::load_ms_identity(store)->minecraft_approved);
  EXPECT_NE(log().find("] inloggen voor de client: Steve ingelogd\n"), std::string::npos) << log();
  // "mc-at" is the access token found in the body above; it must not reach the log.
  EXPECT_EQ(log().find("mc-at"), std::string::npos);
  EXPECT_EQ(log().find("client niet bereikt"), std::string::npos);
}

TEST_F(Relay, CancelledSignInWithNobodyListening) {
  const auto port = free_port();
  run_relay(port, "");
  // The exit code is 0 even though the sign-in was cancelled and the reply had nowhere to go.
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  EXPECT_TRUE(app->events().empty());
  EXPECT_NE(log().find("] inloggen voor de client mislukt: Inloggen geannuleerd.\n"),
            std::string::npos)
      << log();
  EXPECT_NE(
      log().find("] client niet bereikt: niemand luistert op poort " + std::to_string(port) + "\n"),
      std::string::npos)
      << log();
}

TEST_F(Relay, TokenIsNotPostedToAnotherUsersListener) {
  if (getuid() != 0) GTEST_SKIP() << "making a socket of another user needs root";
  Listener foreign(65534);
  ASSERT_GE(foreign.fd, 0);
  run_relay(foreign.port, "?code=c&state={state}");
  // The sign-in succeeded here, so a live token was at hand; not even a connection may have been
  // opened.
  EXPECT_FALSE(foreign.got_connection());
  EXPECT_NE(log().find("] client niet bereikt: poort " + std::to_string(foreign.port) +
                       " is van een andere gebruiker\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
}

TEST_F(Relay, RunningLauncherStaysOpen) {
  // A client that accepts but never answers is given up at the time limit
  // (shortened here) and the relay ends.
  Listener silent(getuid());
  run_relay(silent.port, "", false, std::chrono::milliseconds(200));
  // login_only is still true, so it is exit_after_reply being false that keeps the app open.
  EXPECT_FALSE(app->exit_code().has_value());
  EXPECT_NE(log().find("] client niet bereikt: "), std::string::npos) << log();

  // Exit-after-reply, but the player meanwhile opened the launcher normally.
  testkit::FakeHttpServer client;
  client.server().Post("/",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  client.start();
  // Now the other condition is missing: exit_after_reply is true but the flag is cleared, and the
  // app must stay open after a delivered reply.
  login_only = false;
  run_relay(static_cast<std::uint16_t>(client.port()), "", true);
  EXPECT_FALSE(app->exit_code().has_value());
}

}  // namespace
}  // namespace signin::ms
