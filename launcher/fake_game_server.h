#pragma once

// A game server for the tests of the real program: it answers the server list
// ping with a fixed status and counts the pings it answered.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/src/ping/ping.h"
#include "testing/tcp_script_server.h"

namespace testkit {

class FakeGameServer {
 public:
  // `description` is the message of the day the status names.
  explicit FakeGameServer(std::string description = "Proefstad", int online = 7, int max = 50)
      : server_([this, description, online, max](int fd) {
          auto read_byte = [fd]() -> std::optional<std::uint8_t> {
            std::uint8_t b;
            if (::read(fd, &b, 1) != 1) return std::nullopt;
            return b;
          };
          auto skip_frame = [&]() -> std::optional<std::uint8_t> {
            auto len = ping::read_varint(read_byte);
            if (!len || *len == 0) return std::nullopt;
            auto id = read_byte();
            for (std::uint32_t i = 1; i < *len; ++i)
              if (!read_byte()) return std::nullopt;
            return id;
          };
          if (!skip_frame() || !skip_frame()) return;  // handshake, status request
          const std::string status = R"({"version":{"name":"proef"},"players":{"online":)" +
                                     std::to_string(online) + R"(,"max":)" + std::to_string(max) +
                                     R"(},"description":")" + description + R"("})";
          send(fd,
               ping::frame_packet(
                   0x00, ping::write_varint(static_cast<std::uint32_t>(status.size())) + status));
          if (skip_frame() != 0x01) return;  // the ping with its 8 bytes
          send(fd, ping::frame_packet(0x01, std::string(8, '\0')));
          ++pings_;
        }) {}
  std::uint16_t port() const { return server_.port(); }
  int pings() const { return pings_.load(); }

 private:
  static void send(int fd, const std::string& bytes) {
    (void)!::write(fd, bytes.data(), bytes.size());
  }
  std::atomic<int> pings_{0};
  testkit::TcpScriptServer server_;
};

}  // namespace testkit
