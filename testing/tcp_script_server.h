#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testkit {

// A TCP server on loopback (127.0.0.1, or ::1) with a port chosen by the
// system, for peers that speak their own protocol (the game's server list
// ping): every accepted connection runs `script` on its own thread with the
// connected socket, which is closed when the script returns.
class TcpScriptServer {
 public:
  using Script = std::function<void(int fd)>;
  explicit TcpScriptServer(Script script, bool v6 = false);
  ~TcpScriptServer();
  TcpScriptServer(const TcpScriptServer&) = delete;
  TcpScriptServer& operator=(const TcpScriptServer&) = delete;

  std::uint16_t port() const { return port_; }
  // False when the socket could not be bound (no IPv6 loopback, say).
  bool ok() const { return ok_; }

 private:
  Script script_;
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> clients_;
};

// An HTTP/1.1 server on 127.0.0.1 that answers each request with exactly the
// bytes the test gives: replies no server library sends (a body longer or
// shorter than its Content-Length, a stall, bytes that are not HTTP at all).
// A connection stays open for the next request unless an answer says
// otherwise.
class RawHttpServer {
 public:
  struct Request {
    int connection = 0;     // 1 for the first connection accepted, and so on
    int on_connection = 0;  // 1 for the first request on that connection
    std::string method;
    std::string target;
  };
  enum class Then {
    next,   // read the next request on the connection
    close,  // close the connection
    reset,  // end the connection with a reset, as a line that broke does
    hold,   // send nothing more until the client closes it
  };
  struct Answer {
    std::string bytes;
    Then then = Then::next;
  };
  using Script = std::function<Answer(const Request&)>;

  explicit RawHttpServer(Script script);
  // Ends every connection still open, so a client that keeps one does not
  // hold the server up.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // The connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void serve(int fd);

  Script script_;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  bool closing_ = false;
  std::vector<int> open_;
  TcpScriptServer tcp_;
};

// "HTTP/1.1 <status> OK", a Content-Length of `length` (the body's own when
// none) and the body.
std::string http_reply(std::string_view body, std::optional<std::size_t> length = std::nullopt,
                       int status = 200);

}  // namespace testkit
