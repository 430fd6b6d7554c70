/*
 * Asks a Minecraft server for its status over TCP and times a ping, giving the outcome through a
 * future. An Exchange walks one connection through lookup, connect, handshake, status text and
 * ping, each step starting the next from its completion handler. Failures up to and including
 * sending the ping yield the offline status; after that, a missing pong only swaps the ping time
 * for the connect time. All endings meet in finish(), which fulfils the promise once. The free
 * functions build and read the protocol's frames and split a typed address into host and port.
 */
#include "launcher/src/ping/ping.h"

#include <array>
#include <asio.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/config/config.h"

namespace ping {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Rounds down, so 1.9 ms becomes 1, and turns a negative duration into 0.
std::uint32_t whole_millis(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint32_t>(ms);
}

// One exchange in flight. Every handler runs on the exchange's strand, so
// the steps and the deadline never race.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // The socket and both timers are built on the strand, which is what brings their handlers there;
  // strand_ must therefore stay declared before them.
  Exchange(async::Runtime& runtime, std::string host, std::uint16_t port, PingLimits limits)
      : runtime_(runtime),
        strand_(asio::make_strand(runtime.io())),
        socket_(strand_),
        deadline_(strand_),
        pong_timer_(strand_),
        host_(std::move(host)),
        port_(port),
        limits_(limits) {}

  // Needs the object to be owned by a shared_ptr already. Each pending handler holds a reference,
  // so the exchange outlives the caller's own pointer until the last handler has run.
  std::future<ServerStatus> start() {
    auto future = promise_.get_future();
    asio::post(strand_, [self = shared_from_this()] { self->begin(); });
    return future;
  }

 private:
  void begin() {
    started_ = Clock::now();
    // One limit covers everything from lookup to pong. If it expires after the status was read but
    // before an answer was given, the result is still offline. Cancelling the timer gives an error
    // code, so that wait does nothing.
    deadline_.expires_after(limits_.whole);
    deadline_.async_wait([self = shared_from_this()](std::error_code ec) {
      if (!ec) self->finish(offline_status());
    });
    std::error_code ec;
    // A literal IP address needs no lookup and goes straight to connecting.
    auto literal = asio::ip::make_address(host_, ec);
    if (!ec) {
      connect({tcp::endpoint(literal, port_)});
      return;
    }
    // The system's resolver blocks: it runs on the blocking pool, and its
    // answer is dropped when the deadline has already ended the exchange.
    auto self = shared_from_this();
    runtime_.spawn_blocking([self] {
      std::vector<tcp::endpoint> found;
      asio::io_context local;
      tcp::resolver resolver(local);
      std::error_code rec;
      auto results = resolver.resolve(self->host_, std::to_string(self->port_), rec);
      if (!rec) {
        for (const auto& r : results) found.push_back(r.endpoint());
      }
      // Back to the strand before any shared state is touched. A failed lookup sends an empty
      // list, which connect() turns into offline.
      asio::post(self->strand_, [self, found = std::move(found)] { self->connect(found); });
    });
  }

  void connect(std::vector<tcp::endpoint> endpoints) {
    // The deadline may have closed the socket during the lookup; connecting now would open it
    // again after the result was given.
    if (done_) return;
    if (endpoints.empty()) return finish(offline_status());
    endpoints_ = std::move(endpoints);
    asio::async_connect(socket_, endpoints_,
                        [self = shared_from_this()](std::error_code ec, const tcp::endpoint&) {
                          if (ec) return self->finish(offline_status());
                          self->connected();
                        });
  }

  void connected() {
    if (done_) return;
    // Counted from begin(), so it includes the name lookup. It serves as the ping time when no
    // pong arrives.
    connect_ms_ = whole_millis(Clock::now() - started_);
    // The handshake and the empty status request go out in one write. The bytes live in a member
    // because the buffer must stay valid until the write completes.
    out_ = handshake_frame(host_, port_) + frame_packet(0x00, {});
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (ec) return self->finish(offline_status());
                        self->read_status_head(0);
                      });
  }

  // Reads one VarInt a byte at a time, then calls `then` with its value.
  void read_varint_async(std::function<void(std::uint32_t)> then, std::function<void()> failed) {
    // The value and index are shared by all reads, so only one VarInt may be in progress at a
    // time.
    varint_value_ = 0;
    varint_index_ = 0;
    read_varint_byte(std::move(then), std::move(failed));
  }

  void read_varint_byte(std::function<void(std::uint32_t)> then, std::function<void()> failed) {
    asio::async_read(socket_, asio::buffer(byte_.data(), 1),
                     [self = shared_from_this(), then = std::move(then),
                      failed = std::move(failed)](std::error_code ec, std::size_t) mutable {
                       if (self->done_) return;
                       if (ec) return failed();
                       // Each byte adds seven bits, lowest group first: AC 02 gives 0x2C + (2 <<
                       // 7) = 300. A clear top bit ends the number; a fifth byte with it still set
                       // is a failure.
                       const std::uint8_t b = self->byte_[0];
                       if (self->varint_index_ < 5) {
                         self->varint_value_ |= static_cast<std::uint32_t>(b & 0x7F)
                                                << (7 * self->varint_index_);
                       }
                       ++self->varint_index_;
                       if ((b & 0x80) == 0) return then(self->varint_value_);
                       if (self->varint_index_ >= 5) return failed();  // varint te lang
                       self->read_varint_byte(std::move(then), std::move(failed));
                     });
  }

  // Reads three VarInts in turn: `which` 0 is the packet length, 1 the packet id and 2 the length
  // of the status text.
  void read_status_head(int which) {
    auto self = shared_from_this();
    auto offline = [self] { self->finish(offline_status()); };
    read_varint_async(
        [self, which](std::uint32_t value) {
          if (which < 2) return self->read_status_head(which + 1);  // length, id: ignored
          self->read_status_text(static_cast<std::int32_t>(value));
        },
        offline);
  }

  void read_status_text(std::int32_t n) {
    // The length comes from the server, so it is checked before memory is set aside for it. FF FF
    // FF FF 0F reads as -1 and is refused here.
    if (n < 0 || static_cast<std::uint32_t>(n) > limits_.max_status_bytes) {
      return finish(offline_status());
    }
    text_.assign(static_cast<std::size_t>(n), '\0');
    asio::async_read(socket_, asio::buffer(text_),
                     [self = shared_from_this()](std::error_code ec, std::size_t) {
                       if (self->done_) return;
                       if (ec) return self->finish(offline_status());
                       auto status = read_status(self->text_, 0);
                       if (!status) return self->finish(offline_status());
                       self->status_ = *status;
                       self->send_ping();
                     });
  }

  // Runs once status_ is filled, since answered() builds the result from it. The clock starts
  // before the write, so the time includes sending.
  void send_ping() {
    ping_sent_ = Clock::now();
    // Eight payload bytes plus the id make a length of 9, so the frame is 09 01 and eight zeros,
    // ten bytes in all.
    out_ = frame_packet(0x01, std::string(8, '\0'));
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (self->done_) return;
                        if (ec) return self->finish(offline_status());
                        // A server that shows its status but never answers the ping is still
                        // reported, with the connect time, once this shorter wait ends before the
                        // deadline.
                        self->pong_timer_.expires_after(self->limits_.pong);
                        self->pong_timer_.async_wait([self](std::error_code tec) {
                          if (!tec) self->answered(self->connect_ms_);
                        });
                        self->read_pong(0);
                      });
  }

  // Skips the packet length and id, then waits for the eight payload bytes; only their arrival
  // matters for the time.
  void read_pong(int which) {
    auto self = shared_from_this();
    auto no_pong = [self] { self->answered(self->connect_ms_); };
    if (which < 2) {
      read_varint_async([self, which](std::uint32_t) { self->read_pong(which + 1); }, no_pong);
      return;
    }
    asio::async_read(socket_, asio::buffer(pong_), [self](std::error_code ec, std::size_t) {
      if (self->done_) return;
      self->answered(ec ? self->connect_ms_ : whole_millis(Clock::now() - self->ping_sent_));
    });
  }

  void answered(std::uint32_t ms) {
    ServerStatus s = status_;
    s.ping_ms = ms;
    finish(std::move(s));
  }

  void finish(ServerStatus status) {
    // The deadline, the pong timer and a read can each get here, and setting a promise twice
    // throws. Closing the socket makes pending operations complete with an error, and their
    // handlers then stop at done_.
    if (done_) return;
    done_ = true;
    std::error_code ignored;
    deadline_.cancel();
    pong_timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    promise_.set_value(std::move(status));
  }

  async::Runtime& runtime_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  asio::steady_timer pong_timer_;
  std::string host_;
  std::uint16_t port_;
  PingLimits limits_;
  std::promise<ServerStatus> promise_;
  bool done_ = false;
  Clock::time_point started_;
  Clock::time_point ping_sent_;
  std::uint32_t connect_ms_ = 0;
  std::vector<tcp::endpoint> endpoints_;
  std::string out_;
  std::string text_;
  std::array<std::uint8_t, 1> byte_{};
  std::array<std::uint8_t, 8> pong_{};
  std::uint32_t varint_value_ = 0;
  int varint_index_ = 0;
  ServerStatus status_;
};

}  // namespace

ServerStatus offline_status() { return ServerStatus{}; }

const base::json::Table<ServerStatus>& ServerStatus::table() {
  namespace json = base::json;
  static const json::Table<ServerStatus> table{
      "ServerStatus",
      {json::field("online", &ServerStatus::online), json::field("players", &ServerStatus::players),
       json::field("max", &ServerStatus::max), json::field("motd", &ServerStatus::motd),
       json::field("pingMs", &ServerStatus::ping_ms)}};
  return table;
}

Json status_json(const ServerStatus& s) { return base::json::encode(s, ServerStatus::table()); }

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
// Zero still gives one byte.
std::string write_varint(std::uint32_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

std::string frame_packet(std::uint8_t id, std::string_view payload) {
  // The length counts the id byte too, so an empty payload with id 0 becomes 01 00.
  std::string out = write_varint(static_cast<std::uint32_t>(payload.size() + 1));
  out.push_back(static_cast<char>(id));
  out.append(payload);
  return out;
}

std::string handshake_frame(std::string_view host, std::uint16_t port) {
  std::string payload = "\xFF\xFF\xFF\xFF\x0F";  // protocol version -1
  payload += write_varint(static_cast<std::uint32_t>(host.size()));
  payload.append(host);
  // The port goes high byte first: 25565 is sent as 63 DD.
  payload.push_back(static_cast<char>(port >> 8));
  payload.push_back(static_cast<char>(port & 0xFF));
  payload += write_varint(1);  // next state: status
  return frame_packet(0x00, payload);
}

// Pulls bytes from `next_byte` until one has a clear top bit. Running out of bytes is an offline
// error, while five bytes without an end is a server error. Of the fifth byte only the low four
// bits fit in the value.
base::Result<std::uint32_t> read_varint(
    const std::function<std::optional<std::uint8_t>()>& next_byte) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    auto b = next_byte();
    if (!b) return base::fail(base::ErrorKind::offline, "einde van de verbinding");
    value |= static_cast<std::uint32_t>(*b & 0x7F) << (7 * i);
    if ((*b & 0x80) == 0) return value;
  }
  return base::fail(base::ErrorKind::server, std::string(kVarintTooLongText));
}

// Handles a bracketed IPv6 address itself, because its colons would be confused with the one
// before the port. "[::1]" gives host ::1 with port 25565.
PingTarget ping_target(std::string_view address) {
  std::string_view t = base::trim(address);
  if (t.starts_with('[')) {
    auto close = t.find(']');
    if (close != std::string_view::npos) {
      std::string_view rest = t.substr(close + 1);
      PingTarget out{std::string(t.substr(1, close - 1)), 25565};
      if (rest.empty()) return out;
      if (rest.starts_with(':')) {
        // Puts a dummy host before the rest so that the usual splitter reads the port:
        // "[::1]:25570" is split as "x:25570". If the host doesn't come back as x, the whole
        // address goes through the ordinary split below.
        auto hp = config::split_host_port("x" + std::string(rest));
        if (hp.host == "x") {
          out.port = hp.port;
          return out;
        }
      }
    }
  }
  auto hp = config::split_host_port(address);
  return PingTarget{hp.host, hp.port};
}

std::future<ServerStatus> ping_server(async::Runtime& runtime, std::string host, std::uint16_t port,
                                      PingLimits limits) {
  // Must be a shared_ptr, as start() calls shared_from_this(). The call returns at once; the
  // exchange proceeds on the runtime.
  auto exchange = std::make_shared<Exchange>(runtime, std::move(host), port, limits);
  return exchange->start();
}

}  // namespace ping
