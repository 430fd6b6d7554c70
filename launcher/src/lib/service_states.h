#pragma once

// What the page learns of the outside services: each request that names a
// service (and a part of it) tells whether it answered, and if not, the kind
// of failure: this computer reached no network, the service did not answer,
// or it answered with a fault. The page hears of it as a "service-state"
// event when that changes, each time it does not answer, and when it answers
// after another part of its service failed since the page last heard of it
// (so the page knows which parts still answer during an outage of another).
// Beside them the desktop tells whether this computer has a network at all,
// which the page hears as a "network-state" event when it changes. A page
// that makes its ready call is told the network's word and every part's last
// outcome, in the order they happened. The page's banner and cards follow
// these events alone.
//
// The composition root makes one before the shared HTTP client, whose
// service watch (service_watch) notes every outcome here, and attaches the
// app once it exists: outcomes from before then reach the page with its
// first ready call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/error.h"
#include "launcher/src/events/events.h"
#include "webshell/app_handle.h"

namespace lib {

class ServiceStates {
 public:
  using Send = std::function<void(const events::ServiceState&)>;
  using SendNetwork = std::function<void(bool available)>;

  // Notes an outcome, answered (no failure) or not (the failure's kind), and
  // hands `send` the event for it, unless the page knows it already; before
  // another outcome or repeat() can, so the page hears of each part in the
  // order it happened.
  void tell(base::Service service, base::Area area, std::optional<base::ErrorKind> failure,
            const Send& send);
  // Notes whether this computer has a network at all; `send` hears a change.
  void tell_network(bool available, const SendNetwork& send);
  // The network's word, when there is one, and every part's last outcome, the
  // oldest first: for a page that has just come.
  void repeat(const Send& send, const SendNetwork& network);

  // The app whose pages hear of each outcome from now on (kept weakly: the
  // app holds this state).
  void attach(const webshell::AppHandlePtr& app);
  webshell::AppHandlePtr app() const;

 private:
  using Outcome = std::optional<base::ErrorKind>;
  static events::ServiceState event(base::Service service, base::Area area, Outcome failure);

  struct Told {
    Outcome outcome;
    std::uint64_t at = 0;        // when it was noted, counted in notes
    std::uint64_t failures = 0;  // its service's failures when it was last told
  };

  std::mutex mutex_;
  std::map<std::pair<base::Service, base::Area>, Told> outcomes_;
  std::map<base::Service, std::uint64_t> failures_;
  std::uint64_t noted_ = 0;
  std::optional<bool> network_;
  mutable std::mutex app_mutex_;
  std::weak_ptr<webshell::AppHandle> app_;
};

// The HTTP client's service watch that notes each outcome in `states` and
// tells the attached app's pages.
http::ServiceWatch service_watch(std::shared_ptr<ServiceStates> states);

// Follows the desktop's word on the network from the calling thread's main
// context (the UI loop's), through `app`'s managed ServiceStates to its page.
// The watch lives as long as `app`.
void watch_network(const webshell::AppHandlePtr& app);

// Sends `window`'s page the network's word and every part's last outcome that
// `app`'s managed ServiceStates holds.
void repeat_service_states(const webshell::AppHandlePtr& app, std::string_view window);

}  // namespace lib
