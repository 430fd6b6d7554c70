/*
 * Joins the configured servers with ping exchanges and finds the entry that a server text names.
 * The two status functions block the calling thread until their exchanges end, while the exchanges
 * themselves run on the given runtime.
 */
#include "launcher/src/ping/server_status.h"

#include <future>
#include <vector>

#include "base/async/runtime.h"
#include "base/text/text.h"

namespace ping {

namespace {

// Changes only A to Z, whatever the locale; the bytes of other UTF-8 characters stay as they are.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

const base::json::Table<ServerStatusEntry>& ServerStatusEntry::table() {
  namespace json = base::json;
  // Built once, at the first call. The order of the fields is the order of the keys in the answer.
  static const json::Table<ServerStatusEntry> table{
      "ServerStatusEntry",
      {json::field("name", &ServerStatusEntry::name),
       json::field("address", &ServerStatusEntry::address),
       json::field("selected", &ServerStatusEntry::selected),
       json::field("whitelist", &ServerStatusEntry::whitelist),
       json::field("status", &ServerStatusEntry::status, json::record(ServerStatus::table()))}};
  return table;
}

std::vector<ServerStatusEntry> servers_status(async::Runtime& runtime,
                                              const config::LauncherConfig& config,
                                              std::string_view chosen, const PingLimits& limits) {
  const auto selected = config::selected_server(config, chosen);
  // All exchanges start before the first wait, so the total time follows the slowest server and
  // not the sum.
  std::vector<std::future<ServerStatus>> pending;
  for (const auto& entry : config.servers) {
    const auto target = ping_target(entry.address);
    pending.push_back(ping_server(runtime, target.host, target.port, limits));
  }
  std::vector<ServerStatusEntry> out;
  // pending[i] belongs to config.servers[i], so both loops must go through the same entries in the
  // same order.
  for (std::size_t i = 0; i < config.servers.size(); ++i) {
    const auto& entry = config.servers[i];
    const auto split = config::split_host_port(entry.address);
    out.push_back(ServerStatusEntry{
        .name = entry.name,
        .address = entry.address,
        .selected = split.host == selected.host && split.port == selected.port,
        .whitelist = entry.whitelist,
        .status = async::wait(pending[i]),
    });
  }
  return out;
}

ServerStatus server_status(async::Runtime& runtime, const config::LauncherConfig& config,
                           std::string_view chosen, const PingLimits& limits) {
  const auto selected = config::selected_server(config, chosen);
  // Joined into one text again so that ping_target reads it as it reads a configured address.
  const auto target = ping_target(selected.host + ":" + std::to_string(selected.port));
  return async::wait(ping_server(runtime, target.host, target.port, limits));
}

std::optional<std::string> friend_join_target(const config::LauncherConfig& config,
                                              std::string_view server) {
  std::string_view text = base::trim(server);
  if (text.empty()) return std::nullopt;
  PingTarget wanted = ping_target(text);
  wanted.host = ascii_lower(wanted.host);
  // The first match wins. A missing port counts as 25565 on both sides.
  for (const auto& entry : config.servers) {
    PingTarget t = ping_target(entry.address);
    if (ascii_lower(t.host) == wanted.host && t.port == wanted.port) return entry.address;
  }
  return std::nullopt;
}

}  // namespace ping
