#include "launcher/src/lib/service_states.h"

#include "base/http/http_client.h"

namespace lib {

std::optional<command::events::ServiceState> ServiceStates::note(base::Service service,
                                                                 std::string_view area,
                                                                 bool reachable) {
  if (service == base::Service::none) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    auto [it, added] = reachable_.try_emplace({service, std::string(area)}, reachable);
    const bool changed = added || it->second != reachable;
    it->second = reachable;
    // A page loaded since the last change hears of an outage on the next failed request.
    if (!changed && reachable) return std::nullopt;
  }
  return command::events::ServiceState{std::string(base::service_name(service)), std::string(area),
                                       reachable};
}

void watch_services(const webshell::AppHandlePtr& app, std::shared_ptr<ServiceStates> states) {
  std::weak_ptr<webshell::AppHandle> weak = app;
  http::set_service_watch(
      [weak, states](base::Service service, std::string_view area, bool reachable) {
        auto event = states->note(service, area, reachable);
        if (!event) return;
        if (auto app = weak.lock())
          command::events::emit(app, command::events::kServiceState, *event);
      });
}

}  // namespace lib
