#pragma once

// What the page learns of the outside services: each request that names a
// service (and a part of it) tells whether it answered, and the page hears of
// it as a "service-state" event when that changes and each time it does not
// answer. The page's banner and cards follow these events alone.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/error.h"
#include "launcher/src/command/events.h"
#include "webshell/app_handle.h"

namespace lib {

class ServiceStates {
 public:
  // The event to send for this outcome, or none when the page knows it already.
  std::optional<command::events::ServiceState> note(base::Service service, std::string_view area,
                                                    bool reachable);

 private:
  std::mutex mutex_;
  std::map<std::pair<base::Service, std::string>, bool> reachable_;
};

// Points the HTTP client's service watch at `app`'s page, through `states`.
void watch_services(const webshell::AppHandlePtr& app, std::shared_ptr<ServiceStates> states);

}  // namespace lib
