#pragma once

#include <atomic>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "webshell/app_handle.h"

// Whether the last attempt to fetch the launcher manifest from its web
// address failed. Kept in memory only; every launcher start begins online.
namespace install {

// Lock-free, so any task or thread may set or read it at any time.
class ServerOfflineFlag {
 public:
  bool get() const { return value_.load(); }
  void store(bool offline) { value_.store(offline); }

 private:
  std::atomic<bool> value_{false};
};

// Stores the value, then tells every window with the event "server-offline"
// (payload the boolean) when the application handle is known yet; the event
// goes out on every call, also when nothing changed. Never fails: an event
// that cannot be sent is dropped and the stored value stands.
void set_server_offline(ServerOfflineFlag& flag, const webshell::AppHandlePtr& app, bool offline);

}  // namespace install
