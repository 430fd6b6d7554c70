#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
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

}  // namespace testkit
