/*
 * Plays the server side of the status exchange from scripts on loopback sockets, and checks both
 * the bytes the client sends and the record it returns. ping_local blocks the test thread until
 * the exchange is over, so a script runs on another thread, and what it shares with the test sits
 * behind a mutex or in an atomic. JSON and VarInt tables go straight to the parsing functions,
 * without a socket. The later tests call the server-status functions and then the command table,
 * down to the exact text of the answers.
 */
#include "launcher/src/ping/ping.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/ping/commands.h"
#include "launcher/src/ping/server_status.h"
#include "launcher/src/settings_file/settings.h"
#include "testing/fake_clock.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"

namespace {

using namespace std::chrono_literals;
using ping::ServerStatus;

using RawServer = testkit::TcpScriptServer;

// Reads one byte at a time, so it takes nothing from the next frame. An end or error on the socket
// stops it early, and the result is then shorter than n.
std::string read_exact(int fd, std::size_t n) {
  std::string out;
  char c;
  while (out.size() < n && ::read(fd, &c, 1) == 1) out.push_back(c);
  return out;
}

// Any VarInt error becomes 0, so a connection that ends here looks like a frame of length 0 to
// read_frame.
std::uint32_t read_varint_fd(int fd) {
  auto v = ping::read_varint([fd]() -> std::optional<std::uint8_t> {
    std::uint8_t b;
    if (::read(fd, &b, 1) != 1) return std::nullopt;
    return b;
  });
  return v.value_or(0);
}

// Reads a frame and returns its bytes (length prefix included).
std::string read_frame(int fd) {
  std::uint32_t len = read_varint_fd(fd);
  // The prefix is encoded again from the number, not kept as received. It equals the client's
  // bytes as long as the client wrote the shortest form.
  return ping::write_varint(len) + read_exact(fd, len);
}

// The negation uses the result of write, because a cast to void alone does not quiet GCC's
// unused-result warning.
void send(int fd, std::string_view bytes) { (void)!::write(fd, bytes.data(), bytes.size()); }

// The text has its own VarInt length inside the frame. For the four bytes "{} x" the frame is 06
// 00 04 and then the text: 6 counts the id, the inner length and the text.
std::string status_frame(std::string_view json) {
  return ping::frame_packet(
      0x00, ping::write_varint(static_cast<std::uint32_t>(json.size())) + std::string(json));
}

// Waits until the client has gone (its read sees the end).
void wait_for_close(int fd) {
  char c;
  // Bytes that still arrive, such as the client's ping, are read and dropped; 0 (the end) or -1
  // (an error) stops the loop.
  while (::read(fd, &c, 1) > 0) {
  }
}

// Short enough for the silent servers below, which wait for them; a server
// that answers does so at once, with time to spare on a busy machine.
const ping::PingLimits kShort{3s, 300ms, 1024 * 1024};

ServerStatus ping_local(std::uint16_t port, const ping::PingLimits& limits = kShort,
                        std::string host = "127.0.0.1") {
  // get() blocks until the exchange has its result, so a script must never wait for the test
  // thread.
  return ping::ping_server(async::Runtime::shared(), std::move(host), port, limits).get();
}

constexpr std::string_view kGood =
    R"({"version":{"name":"x"},"players":{"online":3,"max":20},"description":"\u00a7aWelcome \u00a7lall "})";

TEST(Ping, GoodExchangeSendsTheExactFrames) {
  std::mutex m;
  std::string handshake, request, ping_frame;
  RawServer server([&](int fd) {
    std::string h = read_frame(fd);
    std::string r = read_frame(fd);
    send(fd, status_frame(kGood));
    std::string p = read_frame(fd);
    {
      // Kept before the answer: the client returns as soon as it has it.
      std::lock_guard lock(m);
      handshake = h, request = r, ping_frame = p;
    }
    // The pong repeats the eight zero bytes that the ping is expected to carry.
    send(fd, ping::frame_packet(0x01, std::string(8, '\0')));
  });
  // The program's own limits: the pong comes, so none of them is waited for.
  auto s = ping_local(server.port(), ping::PingLimits{});
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.players, 3u);
  EXPECT_EQ(s.max, 20u);
  EXPECT_EQ(s.motd, "Welcome all");
  std::lock_guard lock(m);
  EXPECT_EQ(handshake, ping::handshake_frame("127.0.0.1", server.port()));
  // The request is length 1 and id 0. The explicit size 2 is needed because a plain literal would
  // end at its zero byte.
  EXPECT_EQ(request, std::string("\x01\x00", 2));
  // Length 9 is the id byte 0x01 plus eight payload bytes.
  EXPECT_EQ(ping_frame, std::string("\x09\x01", 2) + std::string(8, '\0'));
  // The first 66 characters run up to and including "pingMs": and leave out the number, which
  // differs from run to run.
  EXPECT_EQ(ping::status_json(s).dump().substr(0, 66),
            R"({"online":true,"players":3,"max":20,"motd":"Welcome all","pingMs":)");
}

TEST(Ping, HandshakeBytesForLocalhost) {
  // 0x13 is 19 bytes: id 1, protocol -1 as a five-byte VarInt, host length 1, host 9, port 2, next
  // state 1. The port is big-endian: 0x63DD is 25565. The size 8 keeps the zero id byte in the
  // string.
  std::string want =
      std::string("\x13\x00\xFF\xFF\xFF\xFF\x0F\x09", 8) + "localhost" + "\x63\xDD\x01";
  EXPECT_EQ(ping::handshake_frame("localhost", 25565), want);
}

TEST(Ping, FaultsGiveTheOfflineRecordAndAMissingPongDoesNot) {
  struct Case {
    std::string name;
    RawServer::Script script;
    bool online;
  };
  // Builds a script that answers properly up to the status and then runs `after`. A fault from
  // there on costs only the answer time, so those cases stay online.
  auto status_then = [](std::function<void(int)> after) {
    return [after](int fd) {
      read_frame(fd);
      read_frame(fd);
      send(fd, status_frame(kGood));
      after(fd);
    };
  };
  // In "no pong" the client leaves after the 300 ms pong limit and keeps the status it has. In
  // "slow status" nothing is ever sent, so that case lasts the full three seconds of kShort.whole.
  std::vector<Case> cases = {
      {"no pong", status_then([](int fd) { wait_for_close(fd); }), true},
      {"end after status", status_then([](int) {}), true},
      {"slow status", [](int fd) { wait_for_close(fd); }, false},
      {"varint too long",
       [](int fd) {
         read_frame(fd);
         // Five bytes in a row carry the continuation bit, but a 32-bit VarInt has at most five
         // bytes, so the fifth one must already be the last.
         send(fd, "\x80\x80\x80\x80\x80\x01");
         wait_for_close(fd);
       },
       false},
      {"negative length",
       [](int fd) {
         read_frame(fd);
         // The frame length 6 is the id plus a five-byte text length. 0xFFFFFFFF is -1 when read
         // as signed and 4294967295 as unsigned, far over the status limit.
         send(fd, std::string("\x06\x00", 2) + ping::write_varint(0xFFFFFFFF));
         wait_for_close(fd);
       },
       false},
      {"huge length",
       [](int fd) {
         read_frame(fd);
         // 2 << 20 is 2097152, twice the limit in kShort. Only the length is sent, no text follows
         // it.
         send(fd, std::string("\x06\x00", 2) + ping::write_varint(2u << 20));
         wait_for_close(fd);
       },
       false},
      {"truncated json",
       [](int fd) {
         read_frame(fd);
         // The frame announces 16 bytes and the text 64 (0x40), but 11 bytes of text follow before
         // the script returns.
         send(fd, std::string("\x10\x00\x40", 3) + "{\"players\":");
       },
       false},
      // A status text nested 500,000 levels deep (1 MB, just under the size limit).
      {"nested too deep",
       [](int fd) {
         read_frame(fd);
         read_frame(fd);
         // The text is 1,000,016 bytes, under the limit of 1,048,576, so it is the nesting and not
         // the size that must be refused.
         send(fd, status_frame(R"({"description":)" + std::string(500'000, '[') +
                               std::string(500'000, ']') + "}"));
         wait_for_close(fd);
       },
       false},
      {"trailing bytes",
       [](int fd) {
         read_frame(fd);
         read_frame(fd);
         // The object itself is valid; the text is refused because something other than white
         // space follows it.
         send(fd, status_frame("{} x"));
         wait_for_close(fd);
       },
       false},
  };
  for (auto& c : cases) {
    RawServer server(c.script);
    auto s = ping_local(server.port());
    EXPECT_EQ(s.online, c.online) << c.name;
    if (!c.online) {
      // The whole record is compared, so a fault may not leave half-read players or motd behind.
      EXPECT_EQ(s, ping::offline_status()) << c.name;
    }
  }
}

TEST(Ping, UnreachableAndIpv6) {
  std::uint16_t closed;
  {
    // This server exists only to obtain a port number; it is gone at the end of the block, so the
    // connection attempt below finds no listener.
    RawServer gone([](int) {});
    closed = gone.port();
  }
  EXPECT_EQ(ping_local(closed), ping::offline_status());
  EXPECT_EQ(ping::status_json(ping::offline_status()).dump(),
            R"({"online":false,"players":0,"max":0,"motd":"Server niet bereikbaar","pingMs":0})");

  RawServer v6(
      [](int fd) {
        read_frame(fd);
        read_frame(fd);
        send(fd, status_frame("7"));
      },
      true);
  // A machine without IPv6 cannot open this server; the checks above have already run by then.
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  auto target = ping::ping_target("[::1]:" + std::to_string(v6.port()));
  EXPECT_EQ(target.host, "::1");
  auto s = ping_local(target.port, kShort, target.host);
  EXPECT_TRUE(s.online);  // a bare number is valid JSON
  EXPECT_EQ(s.players, 0u);
  // The text is empty and not the offline text: the status was read, it just has no description.
  EXPECT_EQ(s.motd, "");
}

TEST(Ping, StatusReadingAndMotdTables) {
  struct Motd {
    std::string json;
    std::string want;
  };
  for (const auto& c : std::vector<Motd>{
           {R"("\u00a7aWelcome \u00a7lall ")", "Welcome all"},
           {R"({"text":"A","extra":["B",{"text":"C","extra":[{"text":"D"}]}]})", "ABCD"},
           {R"(["A",{"text":"B"}])", "AB"},
           {R"("\u00a7\u00a7a")", "a"},
           {R"("x\u00a7")", "x"},
           {R"({"text":"A\u00a7","extra":["Bc"]})", "Ac"},
           {R"({"text":5,"extra":["E"]})", "E"},
           {R"(null)", ""},
           {R"("\u00a7\u00e9x")", "x"},
       }) {
    EXPECT_EQ(ping::motd_text(ping::Json::parse(c.json)), c.want) << c.json;
  }
  struct Players {
    std::string json;
    std::uint32_t players, max;
  };
  // Only non-negative JSON integers count: 12.0, 1e1, "12" and -1 give 0. A larger number keeps
  // its low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  for (const auto& c : std::vector<Players>{
           {R"({"players":{"online":12.0,"max":1e1}})", 0, 0},
           {R"({"players":{"online":"12","max":-1}})", 0, 0},
           {R"({})", 0, 0},
           {R"({"players":{"online":4294967297,"max":7}})", 1, 7},
       }) {
    auto s = ping::read_status(c.json, 0);
    ASSERT_TRUE(s) << c.json;
    EXPECT_TRUE(s->online);
    EXPECT_EQ(s->players, c.players) << c.json;
    EXPECT_EQ(s->max, c.max) << c.json;
  }
  EXPECT_FALSE(ping::read_status("{} x", 0));
  EXPECT_FALSE(ping::read_status(std::string(500'000, '[') + std::string(500'000, ']'), 0));
  // A value that deep flattens without running off the stack.
  ping::Json deep = "!";
  // Each turn wraps the value in one more object and array. The value is moved in, since a copy
  // would walk the whole nest every turn. A level's own text comes before its extra, so the
  // innermost "!" ends up last.
  for (int i = 0; i < 500'000; ++i) {
    deep = ping::Json{{"text", "a"}, {"extra", ping::Json::array({std::move(deep)})}};
  }
  EXPECT_EQ(ping::flatten_motd(deep), std::string(500'000, 'a') + "!");
  EXPECT_TRUE(ping::read_status("  {}\n", 0));

  auto bytes = [](std::string b) {
    // Each call of `bytes` gives a reader with its own copy and position; after the last byte it
    // reports the end of the stream.
    return [b, i = std::size_t{0}]() mutable -> std::optional<std::uint8_t> {
      if (i >= b.size()) return std::nullopt;
      return static_cast<std::uint8_t>(b[i++]);
    };
  };
  // Four bytes give 28 bits and 0x0F the last four. With 0x8F the fifth byte asks for a sixth,
  // which is the too-long error. A lone 0x80 fails because the stream ends inside the number.
  EXPECT_EQ(ping::read_varint(bytes("\xFF\xFF\xFF\xFF\x0F")).value(), 0xFFFFFFFFu);
  EXPECT_EQ(ping::read_varint(bytes("\xFF\xFF\xFF\xFF\x8F")).error().text(), "varint te lang");
  EXPECT_FALSE(ping::read_varint(bytes("\x80")));
  // 300 is 2 * 128 + 44: the low seven bits 0x2C with the continuation bit give 0xAC, then 2.
  EXPECT_EQ(ping::write_varint(300), "\xAC\x02");
}

TEST(ServerStatusCommands, EveryServerInOrderAndTheSelectedOnes) {
  RawServer good([](int fd) {
    read_frame(fd);
    read_frame(fd);
    send(fd, status_frame(kGood));
  });
  RawServer silent([](int fd) { wait_for_close(fd); });
  config::LauncherConfig cfg;
  const std::string a = "127.0.0.1:" + std::to_string(good.port());
  const std::string b = "127.0.0.1:" + std::to_string(silent.port());
  // The first and third entries share an address, so the good server gets a connection for each of
  // them, and the silent one between them shows that the order is kept.
  cfg.servers = {{"Stad", a, false}, {"Stil", b, true}, {"Stad weer", a, false}};
  auto reply = ping::servers_status(async::Runtime::shared(), cfg, b, kShort);
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0].name, "Stad");
  EXPECT_TRUE(reply[0].status.online);
  EXPECT_EQ(reply[1].status, ping::offline_status());
  EXPECT_TRUE(reply[1].whitelist);
  EXPECT_TRUE(reply[1].selected);
  EXPECT_FALSE(reply[0].selected);

  auto first = ping::servers_status(async::Runtime::shared(), cfg, "nergens:1",
                                    kShort);  // no match: the first entry
  EXPECT_TRUE(first[0].selected);
  EXPECT_TRUE(first[2].selected);  // same address as the first
  EXPECT_TRUE(
      ping::servers_status(async::Runtime::shared(), config::LauncherConfig{}, "", kShort).empty());
  EXPECT_TRUE(ping::server_status(async::Runtime::shared(), cfg, a, kShort).online);
}

TEST(ServerStatusCommands, FriendJoinTarget) {
  config::LauncherConfig cfg;
  // A has no port and so means 25565, which is why a wanted text with :25565 finds it. The answer
  // is the configured spelling, not the one asked for.
  cfg.servers = {{"A", "Play.Zelk.nl", false},
                 {"B", "play.zelk.nl:25566", false},
                 {"C", "[::1]:25570", false}};
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {"play.zelk.nl", "Play.Zelk.nl"},
           {"  PLAY.zelk.NL:25565 ", "Play.Zelk.nl"},
           {"play.zelk.nl:25566", "play.zelk.nl:25566"},
           {"play.zelk.nl:25567", std::nullopt},
           {"   ", std::nullopt},
           {"[::1]:25570", "[::1]:25570"},
       }) {
    EXPECT_EQ(ping::friend_join_target(cfg, c.in), c.want) << c.in;
  }
  EXPECT_EQ(ping::friend_join_target(config::LauncherConfig{}, "play.zelk.nl"), std::nullopt);
}

// Both commands ask the server the player chose, as the page calls them:
// server_status answers what servers_status shows for the entry it marks
// selected, and each of them reaches the game server when that is the one.
TEST(ServerStatusCommands, TheSelectedServerAnswersAlikeInBoth) {
  // The script counts on the server's thread while the test thread resets and reads the number.
  std::atomic<int> connections{0};
  RawServer game([&](int fd) {
    ++connections;
    read_frame(fd);
    read_frame(fd);
    send(fd, status_frame(kGood));
    send(fd, read_frame(fd));  // the pong repeats the ping
  });
  const std::string up = "127.0.0.1:" + std::to_string(game.port());
  testkit::TempEnv env;
  config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
  // Nothing listens on port 1.
  loaded.values.servers = {{"Dicht", "127.0.0.1:1", false}, {"Lokaal", up, false}};
  const auto clock = std::make_shared<testkit::FakeClock>();
  auto shared = std::make_shared<command::Shared>(loaded, *http::Client::create({}), clock,
                                                  auth::test_support::MemoryStore());
  auto app = std::make_shared<testkit::FakeAppHandle>();
  command::register_shared(app, shared);
  const auto table = command::test_support::made_table({ping::commands()}, clock);
  auto answer = [&](std::string name) {
    auto text =
        command::test_support::call_command(table, app, std::move(name), ping::Json::object()).text;
    // An answer that is not valid JSON becomes null, which then fails the checks below.
    return base::json::parse(text).value_or(nullptr);
  };
  struct Case {
    std::string chosen;
    bool online;
  };
  // Only the exact address selects the game server. Leading spaces or an empty text match no
  // entry, so the choice falls back to the first one, where nothing listens.
  for (const auto& c :
       std::vector<Case>{{up, true}, {"  " + up, false}, {"127.0.0.1:1", false}, {"", false}}) {
    SCOPED_TRACE(c.chosen);
    // Both commands read the player's choice through this hook, so replacing it on the registered
    // object changes the case without building a new table.
    shared->read_settings = [chosen = c.chosen] {
      settings_file::Settings s;
      s.server = chosen;
      return s;
    };
    connections = 0;
    auto all = answer("servers_status");
    auto one = answer("server_status");
    // Must stop the test here on a wrong shape, because the lines below index both entries.
    ASSERT_TRUE(all.is_array() && all.size() == 2) << all;
    auto& selected = all[0]["selected"] == true ? all[0] : all[1];
    // The answer times of two exchanges differ.
    selected["status"].erase("pingMs");
    one.erase("pingMs");
    EXPECT_EQ(one, selected["status"]);
    EXPECT_EQ(one["online"], c.online);
    // The second entry is the game server; servers_status shows it online whichever entry is
    // selected.
    EXPECT_EQ(all[1]["status"]["online"], true);
    // servers_status reaches the game server once; server_status once more
    // when it is the chosen one.
    EXPECT_EQ(connections.load(), c.online ? 2 : 1);
  }
}

// The commands as the page calls them, with the exact text of each answer.
TEST(ServerStatusCommands, AnswersAsThePageReadsThem) {
  testkit::TempEnv env;
  // Offline records have pingMs 0, so the complete text can be compared here, key order included.
  config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
  // Nothing listens on port 1: the status is the offline record at once.
  loaded.values.servers = {{"Stad", "127.0.0.1:1", false}, {"Stil", "127.0.0.1:2", true}};
  auto app = std::make_shared<testkit::FakeAppHandle>();
  const auto clock = std::make_shared<testkit::FakeClock>();
  command::register_shared(
      app, std::make_shared<command::Shared>(loaded, *http::Client::create({}), clock,
                                             auth::test_support::MemoryStore()));
  const auto table = command::test_support::made_table({ping::commands()}, clock);
  auto answer = [&](std::string name, ping::Json args = ping::Json::object()) {
    return command::test_support::call_command(table, app, std::move(name), std::move(args)).text;
  };
  const std::string offline =
      R"({"online":false,"players":0,"max":0,"motd":"Server niet bereikbaar","pingMs":0})";
  EXPECT_EQ(answer("servers_status"),
            R"([{"name":"Stad","address":"127.0.0.1:1","selected":true,"whitelist":false,)"
            R"("status":)" +
                offline +
                R"(},{"name":"Stil","address":"127.0.0.1:2",)"
                R"("selected":false,"whitelist":true,"status":)" +
                offline + "}]");
  EXPECT_EQ(answer("server_status"), offline);
  // The answer is a JSON string with its quotes; no match gives the JSON null.
  EXPECT_EQ(answer("friend_join_target", {{"server", "127.0.0.1:2"}}), R"("127.0.0.1:2")");
  EXPECT_EQ(answer("friend_join_target", {{"server", "elders:2"}}), "null");
}

}  // namespace
