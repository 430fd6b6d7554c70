#pragma once

// One status exchange of the game's server list ping over TCP: handshake,
// status request, the server's status JSON, then a ping and its pong for the
// answer time. The exchange never fails: every fault (look-up, connect, a
// short or over-long read, bad JSON, the deadline) gives the offline record,
// and the fault's own text goes nowhere.
//
// Runs on the async runtime's reactor: the exchange waits on its socket and
// timers without holding a thread; only the name look-up of a host that is
// not an address literal takes a blocking-pool thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/async/runtime.h"
#include "base/json/json.h"
#include "base/result/result.h"

namespace ping {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kOfflineMotd = "Server niet bereikbaar";
inline constexpr std::string_view kVarintTooLongText = "varint te lang";

struct ServerStatus {
  bool online = false;
  std::uint32_t players = 0;
  std::uint32_t max = 0;
  std::string motd = std::string(kOfflineMotd);
  std::uint32_t ping_ms = 0;
  bool operator==(const ServerStatus&) const = default;
  static const base::json::Table<ServerStatus>& table();
};

ServerStatus offline_status();
Json status_json(const ServerStatus& status);

// Limits of one exchange; tests shorten them.
struct PingLimits {
  std::chrono::milliseconds whole = std::chrono::seconds(5);
  std::chrono::milliseconds pong = std::chrono::seconds(2);
  // A status text longer than this ends the exchange as offline.
  std::uint32_t max_status_bytes = 1024 * 1024;
};

// Starts one exchange on `runtime`'s reactor; the future holds its result
// within `limits.whole`.
std::future<ServerStatus> ping_server(async::Runtime& runtime, std::string host, std::uint16_t port,
                                      PingLimits limits = {});

// One frame: VarInt length, then the id byte and the payload.
std::string frame_packet(std::uint8_t id, std::string_view payload);
std::string write_varint(std::uint32_t value);
// The handshake frame for `host` and `port` (protocol -1, next state status).
std::string handshake_frame(std::string_view host, std::uint16_t port);

// Reads one VarInt from `next_byte` (which gives a byte, or none at the end of
// the stream). Errors: kVarintTooLongText, or "einde van de verbinding".
base::Result<std::uint32_t> read_varint(
    const std::function<std::optional<std::uint8_t>()>& next_byte);

// The description flattened (text, arrays, objects with text and extra), at
// any depth without recursion.
std::string flatten_motd(const Json& value);
// flatten_motd, formatting codes (U+00A7 and the character after it)
// removed, trimmed.
std::string motd_text(const Json& description);

// The record for a status JSON text, or none when it is not valid JSON or
// nests deeper than 127 levels.
std::optional<ServerStatus> read_status(std::string_view text, std::uint32_t ping_ms);

// A server address as the ping reads it: "[v6]:port" or "[v6]" gives the
// bracketed IPv6 literal and its port; anything else follows
// config::split_host_port.
struct PingTarget {
  std::string host;
  std::uint16_t port = 25565;
  bool operator==(const PingTarget&) const = default;
};
PingTarget ping_target(std::string_view address);

}  // namespace ping
