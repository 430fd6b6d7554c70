#pragma once

// The server-status commands: every configured server with its status, the
// selected server's status, and which configured server a friend's server
// text names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/src/config/config.h"
#include "launcher/src/ping/ping.h"

namespace ping {

// One configured server with its status, as the page lists it.
struct ServerStatusEntry {
  std::string name;
  std::string address;
  bool selected = false;
  bool whitelist = false;
  ServerStatus status;
  static const base::json::Table<ServerStatusEntry>& table();
};

// The status of every configured server in configured order, pinged at the
// same time on `runtime`; `selected` marks the entries whose split host (byte for byte)
// and port equal `chosen`'s selected server.
std::vector<ServerStatusEntry> servers_status(async::Runtime& runtime,
                                              const config::LauncherConfig& config,
                                              std::string_view chosen,
                                              const PingLimits& limits = {});

// The selected server's status.
ServerStatus server_status(async::Runtime& runtime, const config::LauncherConfig& config,
                           std::string_view chosen, const PingLimits& limits = {});

// The configured address whose host (ASCII case ignored) and port equal the
// trimmed `server` text's; none for an empty text or no match.
std::optional<std::string> friend_join_target(const config::LauncherConfig& config,
                                              std::string_view server);

}  // namespace ping
