#include "launcher/src/lib/service_states.h"

#include "base/http/http_client.h"

namespace lib {

events::ServiceState ServiceStates::event(base::Service service, std::string_view area,
                                          bool reachable) {
  return events::ServiceState{std::string(base::service_name(service)), std::string(area),
                              reachable};
}

// Under the lock.
std::optional<events::ServiceState> ServiceStates::note(base::Service service,
                                                        std::string_view area, bool reachable) {
  if (service == base::Service::none) return std::nullopt;
  auto [it, added] = reachable_.try_emplace({service, std::string(area)}, reachable);
  const bool changed = added || it->second != reachable;
  it->second = reachable;
  // A page that missed it hears of an outage on the next failed request, and
  // of everything when it makes its ready call.
  if (!changed && reachable) return std::nullopt;
  return event(service, area, reachable);
}

void ServiceStates::tell(base::Service service, std::string_view area, bool reachable,
                         const Send& send) {
  std::lock_guard lock(mutex_);
  if (auto e = note(service, area, reachable)) send(*e);
}

void ServiceStates::repeat(const Send& send) {
  std::lock_guard lock(mutex_);
  for (const auto& [part, reachable] : reachable_) send(event(part.first, part.second, reachable));
}

void watch_services(const webshell::AppHandlePtr& app, std::shared_ptr<ServiceStates> states) {
  std::weak_ptr<webshell::AppHandle> weak = app;
  http::set_service_watch(
      [weak, states](base::Service service, std::string_view area, bool reachable) {
        auto app = weak.lock();
        if (!app) return;
        states->tell(service, area, reachable, [&](const events::ServiceState& e) {
          events::emit(app, events::kServiceState, e);
        });
      });
}

void repeat_service_states(const webshell::AppHandlePtr& app, std::string_view window) {
  auto states = app ? app->state<ServiceStates>() : nullptr;
  if (!states) return;
  states->repeat([&](const events::ServiceState& e) {
    events::emit_to(app, window, events::kServiceState, e);
  });
}

}  // namespace lib
