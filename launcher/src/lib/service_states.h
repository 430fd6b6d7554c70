#pragma once

// What the page learns of the outside services: each request that names a
// service (and a part of it) tells whether it answered, and the page hears of
// it as a "service-state" event when that changes and each time it does not
// answer, and a page that makes its ready call is told every part's last
// outcome. The page's banner and cards follow these events alone.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/error.h"
#include "launcher/src/events/events.h"
#include "webshell/app_handle.h"

namespace lib {

class ServiceStates {
 public:
  using Send = std::function<void(const events::ServiceState&)>;

  // Notes an outcome and hands `send` the event for it, unless the page knows
  // it already; before another outcome or repeat() can, so the page hears of
  // each part in the order it happened.
  void tell(base::Service service, std::string_view area, bool reachable, const Send& send);
  // Every part's last outcome, to `send`: for a page that has just come.
  void repeat(const Send& send);

 private:
  std::optional<events::ServiceState> note(base::Service service, std::string_view area,
                                           bool reachable);
  static events::ServiceState event(base::Service service, std::string_view area, bool reachable);

  std::mutex mutex_;
  std::map<std::pair<base::Service, std::string>, bool> reachable_;
};

// Points the HTTP client's service watch at `app`'s page, through `states`.
void watch_services(const webshell::AppHandlePtr& app, std::shared_ptr<ServiceStates> states);

// Sends `window`'s page every part's last outcome that `app`'s managed
// ServiceStates holds.
void repeat_service_states(const webshell::AppHandlePtr& app, std::string_view window);

}  // namespace lib
