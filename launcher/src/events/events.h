#pragma once

// The events the launcher sends to its page, in one place: each is a name
// and the type of its payload, whose codec writes the bytes the page gets.
// Whatever emits goes through emit() below (or Context::emit), so an event
// can only be sent under its own name with its own payload type. A new event
// is added here and to all().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/failure.h"
#include "base/json/json.h"
#include "launcher/src/events/progress_vocabulary.h"
#include "webshell/app_handle.h"

namespace events {

template <class P>
struct Event {
  std::string_view name;
  const base::json::Codec<P>& (*codec)();
};

// An event that carries nothing: its payload is null.
struct Nothing {
  static const base::json::Codec<Nothing>& codec();
  bool operator==(const Nothing&) const = default;
};

// "game-state": whether a game runs and where the window stands meanwhile.
struct GameState {
  bool running = false;
  GameMode mode = GameMode::none;
  static const base::json::Codec<GameState>& codec();
  bool operator==(const GameState&) const = default;
};

// "install-progress": a stage of an install, its units so far and in all,
// and the label the page shows. A stage that downloads also gives its bytes
// so far and in all (once every file's length is known). A start's reports
// carry the whole start's figure, 0 to 100, weighed by the bytes of its
// downloads and never going back, so every page shows the same number. The
// stage "error" also carries the failure itself, as every failure travels to
// the page. While a start waits for the background pass, its reports are that
// pass's work, marked `waiting`.
struct InstallProgress {
  Stage stage = Stage::auth;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;
  std::optional<base::json::WireFailure> failure;
  std::optional<std::uint64_t> bytes_done;
  std::optional<std::uint64_t> bytes_total;
  std::optional<std::uint32_t> percent;
  std::optional<bool> waiting;
  static const base::json::Codec<InstallProgress>& codec();
  bool operator==(const InstallProgress&) const = default;
};

// "prefetch-progress": the background pass's status. While it runs, its
// figure is weighed by the bytes it downloads, as a start's is, with the
// stage under way and its bytes; a failed pass carries its failure.
struct PrefetchStatus {
  PrefetchState state = PrefetchState::none;
  std::uint32_t percent = 0;
  std::string label;
  std::optional<Stage> stage;
  std::optional<std::uint64_t> bytes_done;
  std::optional<std::uint64_t> bytes_total;
  std::optional<base::json::WireFailure> failure;
  static const base::json::Codec<PrefetchStatus>& codec();
  bool operator==(const PrefetchStatus&) const = default;
};

// "update-progress": bytes so far, the announced size (null when unknown),
// and whether the whole package has arrived.
struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool done = false;
  static const base::json::Codec<UpdateProgress>& codec();
  bool operator==(const UpdateProgress&) const = default;
};

// "service-state": whether an outside service (and the part of it a request
// named, e.g. the website's "news") answered the last time it was asked, and
// when it did not, the kind of that failure: "no_network" when this computer
// reached no network, "offline" when the service did not answer, "server"
// when it answered with a fault. Sent when that changes, each time it does
// not answer, and when it answers after another part of its service failed
// since the page last heard of it.
struct ServiceState {
  base::Service service = base::Service::none;
  std::optional<base::Area> area;  // none: the service is one part
  bool reachable = true;
  std::optional<base::ErrorKind> kind;  // what kept it from answering
  static const base::json::Codec<ServiceState>& codec();
  bool operator==(const ServiceState&) const = default;
};

const base::json::Codec<bool>& flag_codec();

inline constexpr Event<Nothing> kAccountChanged{"account-changed", &Nothing::codec};
// The Microsoft sign-in ran out: the token service refused the refresh token
// and the account was signed out, so the page drops what it showed of it.
inline constexpr Event<Nothing> kSignInExpired{"signin-expired", &Nothing::codec};
inline constexpr Event<GameState> kGameState{"game-state", &GameState::codec};
inline constexpr Event<InstallProgress> kInstallProgress{"install-progress",
                                                         &InstallProgress::codec};
inline constexpr Event<PrefetchStatus> kPrefetchProgress{"prefetch-progress",
                                                         &PrefetchStatus::codec};
// Whether the game server is unreachable.
inline constexpr Event<bool> kServerOffline{"server-offline", flag_codec};
inline constexpr Event<UpdateProgress> kUpdateProgress{"update-progress", &UpdateProgress::codec};
inline constexpr Event<ServiceState> kServiceState{"service-state", &ServiceState::codec};
// Whether this computer has a network at all, as the desktop tells: sent when
// that changes.
inline constexpr Event<bool> kNetworkState{"network-state", flag_codec};

// The payload as the page gets it.
template <class P>
base::json::Value payload(const Event<P>& event, const std::type_identity_t<P>& value) {
  return base::json::encode(value, event.codec());
}

// Sends the event to every window; false when there is no handle or the
// sending failed.
template <class P>
bool emit(const webshell::AppHandlePtr& app, const Event<P>& event,
          const std::type_identity_t<P>& value) {
  return app && app->emit(event.name, payload(event, value));
}

// Sends the event to the page of one window only.
template <class P>
bool emit_to(const webshell::AppHandlePtr& app, std::string_view window, const Event<P>& event,
             const std::type_identity_t<P>& value) {
  return app && app->emit_to(window, event.name, payload(event, value));
}

// One event as the command surface lists it.
struct EventInfo {
  std::string_view name;
  std::string payload;  // the payload's type, as base::json::Codec::type
  bool nullable = false;
  base::json::ShapeCollector shapes;
};
template <class P>
EventInfo info(const Event<P>& event) {
  const auto& c = event.codec();
  return EventInfo{event.name, c.type, c.nullable, c.shapes};
}

// Every event above.
std::vector<EventInfo> all();

}  // namespace events
