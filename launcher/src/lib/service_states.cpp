/*
 * Turns request outcomes and the desktop's network word into page events, holding back those that
 * bring no news. The HTTP client's watch feeds tell(), which records an outcome before deciding
 * whether to send it, so repeat() can later replay even what was held back or had no app to go to.
 * One mutex guards the records and stays held while events go out; a second guards only the app
 * pointer.
 */
#include "launcher/src/lib/service_states.h"

#include <algorithm>
#include <vector>

#include "base/http/http_client.h"
#include "platform/network/network_watch.h"

namespace lib {

events::ServiceState ServiceStates::event(base::Service service, base::Area area, Outcome failure) {
  return events::ServiceState{service,
                              area == base::Area::none ? std::nullopt : std::optional(area),
                              !failure.has_value(), failure};
}

void ServiceStates::tell(base::Service service, base::Area area, Outcome failure,
                         const Send& send) {
  if (service == base::Service::none) return;
  std::lock_guard lock(mutex_);
  std::uint64_t& failures = failures_[service];
  if (failure) ++failures;
  // A new part starts with this very outcome, so the comparison below finds no difference; `added`
  // is what makes a first answer news.
  auto [it, added] = outcomes_.try_emplace({service, area}, Told{failure});
  Told& told = it->second;
  const bool changed = added || told.outcome != failure;
  told.outcome = failure;
  // Counted for silent outcomes too, so repeat() orders parts by their latest outcome, not their
  // latest event.
  told.at = ++noted_;
  // A page that missed it hears of an outage on the next failed request, and
  // of everything when it makes its ready call. An answer is news again once
  // another part failed: the page then learns that this one still answers.
  if (!changed && !failure && told.failures == failures) return;
  // Example: part A answers and is told at count 0. Part B fails, raising the service's count to
  // 1. A's next answer finds 0 against 1, is sent and stores 1; the one after that stays silent.
  told.failures = failures;
  // Runs under the mutex, which is not recursive: `send` must not call back into tell(),
  // tell_network() or repeat().
  send(event(service, area, failure));
}

void ServiceStates::tell_network(bool available, const SendNetwork& send) {
  std::lock_guard lock(mutex_);
  // While no word has come, the empty optional equals neither true nor false, so the first word is
  // sent whichever it is.
  if (network_ == available) return;
  network_ = available;
  send(available);
}

void ServiceStates::repeat(const Send& send, const SendNetwork& network) {
  std::lock_guard lock(mutex_);
  if (network_) network(*network_);
  // In the order they happened, so the page can tell what answered after what failed.
  std::vector<std::pair<std::uint64_t, events::ServiceState>> told;
  for (const auto& [part, t] : outcomes_)
    told.emplace_back(t.at, event(part.first, part.second, t.outcome));
  // The map runs by service and area, so time order has to be restored; each note has its own
  // number, so there are no ties.
  std::ranges::sort(told, {}, &std::pair<std::uint64_t, events::ServiceState>::first);
  for (const auto& [at, e] : told) send(e);
}

void ServiceStates::attach(const webshell::AppHandlePtr& app) {
  std::lock_guard lock(app_mutex_);
  app_ = app;
}

webshell::AppHandlePtr ServiceStates::app() const {
  std::lock_guard lock(app_mutex_);
  return app_.lock();
}

http::ServiceWatch service_watch(std::shared_ptr<ServiceStates> states) {
  return [states](base::Service service, base::Area area, std::optional<base::ErrorKind> failure) {
    const auto app = states->app();
    states->tell(service, area, failure, [&](const events::ServiceState& e) {
      if (app) events::emit(app, events::kServiceState, e);
    });
  };
}

void watch_network(const webshell::AppHandlePtr& app) {
  auto states = app ? app->state<ServiceStates>() : nullptr;
  if (!states) return;
  // The app keeps the watch, so a strong pointer in the watch's callback would keep the app alive
  // through itself.
  std::weak_ptr<webshell::AppHandle> weak = app;
  std::shared_ptr<platform::NetworkWatch> watch =
      platform::NetworkWatch::start([weak, states](bool available) {
        auto app = weak.lock();
        if (!app) return;
        states->tell_network(available,
                             [&](bool told) { events::emit(app, events::kNetworkState, told); });
      });
  app->manage(std::move(watch));
}

void repeat_service_states(const webshell::AppHandlePtr& app, std::string_view window) {
  auto states = app ? app->state<ServiceStates>() : nullptr;
  if (!states) return;
  states->repeat(
      [&](const events::ServiceState& e) {
        events::emit_to(app, window, events::kServiceState, e);
      },
      [&](bool available) { events::emit_to(app, window, events::kNetworkState, available); });
}

}  // namespace lib
