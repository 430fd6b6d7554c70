#pragma once

// A failure as the whole program passes it on: what kind of thing went wrong,
// the text the player is shown (Dutch, fixed where the launcher's texts are
// fixed) and, for the log only, the cause in the words of whoever reported it
// (the system, a library, a server).
//
// The kind is a small closed set, so that whoever shows the failure (the
// page, the setup's retry) decides by it instead of reading the text: the
// text is for people, the kind for code. Beside the kind a failure may name
// the outside service it came from and the part of it (the request that
// failed names them, so the HTTP client tags what it returns) and, where the
// kind alone leaves the next step open, a reason: which thing this launcher
// is not set up for, that a download began and then stopped coming, or a
// refusal whose own text (naming what only the launcher knows) is what the
// player must read.
//
// These enums are the whole vocabulary the page decides by: the page's types
// are generated from their names, so a value added here is one the page must
// handle before it type-checks again.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace base {

enum class ErrorKind : std::uint8_t {
  other,           // none of the kinds below
  invalid,         // an argument, a setting or a document is not as it must be
  not_found,       // what was asked for is not there: a file, an item, a page
  no_access,       // not allowed: file permissions, a read-only disk
  disk_full,       // no room left on the disk (or the user's quota)
  offline,         // a service could not be reached, or did not answer in time
  no_network,      // this computer reaches no network: no name resolves, no route out
  server,          // a service answered, but with a fault or an unreadable reply
  refused,         // a service or the player's account said no (sign-in, 401/403)
  busy,            // something else is doing it right now (a start, a file in use)
  stopped,         // stopped on purpose: cancelled, or the launcher is closing
  not_configured,  // this launcher is not set up for it (no address, turned off)
};

inline constexpr std::array<std::string_view, 12> kErrorKindNames = {
    "other",      "invalid", "not_found", "no_access", "disk_full", "offline",
    "no_network", "server",  "refused",   "busy",      "stopped",   "not_configured",
};
static_assert(kErrorKindNames.size() == static_cast<std::size_t>(ErrorKind::not_configured) + 1);

// The outside services a failure can come from; none for this computer's own.
enum class Service : std::uint8_t {
  none,
  website,      // the community website: news, link, store, friends, panels
  game_files,   // the game's files: versions, libraries, assets, the pack
  java,         // the Java runtime service
  mods,         // the mod site
  signin,       // the sign-in services (Microsoft, Xbox, the game's services)
  updates,      // the launcher's update server
  game_server,  // the game server itself
  webhook,      // the Discord webhook screenshots are shared to
};

inline constexpr std::array<std::string_view, 9> kServiceNames = {
    "", "website", "game_files", "java", "mods", "signin", "updates", "game_server", "webhook",
};
static_assert(kServiceNames.size() == static_cast<std::size_t>(Service::webhook) + 1);

// The parts of the website, each of which can be away while the others
// answer; none for the other services, which are one part each.
enum class Area : std::uint8_t {
  none,
  news,     // the news feed
  posts,    // the update posts
  panel,    // the city panel
  friends,  // friends and party actions
  store,    // the store: cosmetics, wallet, packs, the emote wheel
  link,     // linking the launcher to the player's website account
  discord,  // the Discord link
  logs,     // the log upload (its own address where one is set up)
};

inline constexpr std::array<std::string_view, 9> kAreaNames = {
    "", "news", "posts", "panel", "friends", "store", "link", "discord", "logs",
};
static_assert(kAreaNames.size() == static_cast<std::size_t>(Area::logs) + 1);

// Why, where the kind alone does not say what: what is not set up, how a
// transfer that had begun ended, or a refusal that trying again cannot mend.
enum class Reason : std::uint8_t {
  none,
  link_off,          // no community website is set up: link, news and panels are off
  updates_off,       // built without the key that checks updates: never updates itself
  signin_off,        // no sign-in application is set up
  discord_off,       // no Discord application is set up
  share_off,         // no address to share screenshots to
  insecure_address,  // an address is set up, but not over https
  stalled,           // a reply had begun, then stopped coming or came too slowly to finish
  // The game folder, or a folder or file in it, is one the launcher will not
  // use or replace; the text, written for the player, names it and says what
  // to do.
  game_folder,
  unsupported_version,  // the server's game version is one this launcher cannot start
};

inline constexpr std::array<std::string_view, 10> kReasonNames = {
    "",          "link_off",         "updates_off", "signin_off",  "discord_off",
    "share_off", "insecure_address", "stalled",     "game_folder", "unsupported_version",
};
static_assert(kReasonNames.size() == static_cast<std::size_t>(Reason::unsupported_version) + 1);

// Each enum's names on the wire and in the log, in its order: "not_found",
// "java", "store", "link_off"; the empty name is none.
constexpr std::span<const std::string_view> wire_names(ErrorKind) { return kErrorKindNames; }
constexpr std::span<const std::string_view> wire_names(Service) { return kServiceNames; }
constexpr std::span<const std::string_view> wire_names(Area) { return kAreaNames; }
constexpr std::span<const std::string_view> wire_names(Reason) { return kReasonNames; }

template <class E>
constexpr std::string_view wire_name(E value) {
  const auto names = wire_names(E{});
  const auto i = static_cast<std::size_t>(value);
  return i < names.size() ? names[i] : names[0];
}
// The value a name stands for; none for any other text (and for "").
template <class E>
constexpr std::optional<E> from_wire_name(std::string_view name) {
  const auto names = wire_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!name.empty() && names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::string_view kind_name(ErrorKind kind) { return wire_name(kind); }
constexpr std::optional<ErrorKind> kind_from_name(std::string_view name) {
  return from_wire_name<ErrorKind>(name);
}
constexpr std::string_view service_name(Service service) { return wire_name(service); }
constexpr std::string_view area_name(Area area) { return wire_name(area); }
constexpr std::string_view reason_name(Reason reason) { return wire_name(reason); }

class Error {
 public:
  Error(ErrorKind kind, std::string text, std::string cause = {})
      : kind_(kind), text_(std::move(text)), cause_(std::move(cause)) {}

  ErrorKind kind() const noexcept { return kind_; }
  // What the player is shown.
  const std::string& text() const noexcept { return text_; }
  // What the reporter said, for the log; empty when the text says it all.
  const std::string& cause() const noexcept { return cause_; }
  // What the player may unfold under "Details" beneath the text: where the
  // text is a fixed sentence, the reason that only another program's own
  // words give. Empty (the usual case): the page shows the text alone.
  const std::string& details() const noexcept { return details_; }

  // The outside service it came from; none for a failure of this computer.
  Service service() const noexcept { return service_; }
  // The part of the service its request named; none where the service is one part.
  Area area() const noexcept { return area_; }
  // Why, where the kind alone does not say it; none where the kind says enough.
  Reason reason() const noexcept { return reason_; }

  // The same failure, named as coming from `service` (and its part `area`).
  Error from(Service service, Area area = Area::none) const& {
    return Error(*this).from(service, area);
  }
  Error from(Service service, Area area = Area::none) && {
    service_ = service;
    area_ = area;
    return std::move(*this);
  }
  // The failure as `service` told it, where a module's whole work is one
  // service's: a failure that names a service already keeps it, and one of
  // this computer (disk, access, a stop, busy) names none.
  Error told_by(Service service) const& { return Error(*this).told_by(service); }
  Error told_by(Service service) && {
    const bool own = kind_ == ErrorKind::disk_full || kind_ == ErrorKind::no_access ||
                     kind_ == ErrorKind::stopped || kind_ == ErrorKind::busy;
    if (service_ == Service::none && !own) service_ = service;
    return std::move(*this);
  }
  // The same failure with `reason`.
  Error because(Reason reason) const& { return Error(*this).because(reason); }
  Error because(Reason reason) && {
    reason_ = reason;
    return std::move(*this);
  }

  // The same failure told with another text: kind, cause, service and reason stay.
  Error with_text(std::string text) const& { return Error(*this).with_text(std::move(text)); }
  Error with_text(std::string text) && {
    text_ = std::move(text);
    return std::move(*this);
  }
  // The same failure with `details` to show beneath its text.
  Error with_details(std::string details) const& {
    return Error(*this).with_details(std::move(details));
  }
  Error with_details(std::string details) && {
    details_ = std::move(details);
    return std::move(*this);
  }
  // The same failure with the caller's lead in front of its text:
  // "Opslaan mislukt: " + "schijf vol (os error 28)".
  Error with_lead(std::string_view lead) const& { return Error(*this).with_lead(lead); }
  Error with_lead(std::string_view lead) && {
    std::string text = std::string(lead) + text_;
    return std::move(*this).with_text(std::move(text));
  }
  // The same failure as another kind, e.g. a missing file that means the
  // setting naming it is wrong.
  Error as(ErrorKind kind) const& { return Error(*this).as(kind); }
  Error as(ErrorKind kind) && {
    kind_ = kind;
    return std::move(*this);
  }

  // "<text>", or "<text> (<cause>)" when there is a cause: one log line's worth.
  std::string log_text() const {
    if (cause_.empty() || cause_ == text_) return text_;
    return text_ + " (" + cause_ + ")";
  }

  // Kind, text, cause, details, service, area and reason alike. A template, so that a
  // text on the right does not turn into an Error first: a failure is never
  // judged by its text (decide by kind and reason; compare text() where the
  // words themselves are what is checked).
  template <std::same_as<Error> E>
  friend bool operator==(const Error& a, const E& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.cause_ == b.cause_ &&
           a.details_ == b.details_ && a.service_ == b.service_ && a.area_ == b.area_ &&
           a.reason_ == b.reason_;
  }

 private:
  ErrorKind kind_;
  std::string text_;
  std::string cause_;
  std::string details_;
  Service service_ = Service::none;
  Area area_ = Area::none;
  Reason reason_ = Reason::none;
};

// "<text> [<kind>]", "<text> [<kind> <service>/<area> <reason>]", for test
// output and diagnostics.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  out << error.text() << " [" << kind_name(error.kind());
  if (error.service() != Service::none) out << " " << service_name(error.service());
  if (error.area() != Area::none) out << "/" << area_name(error.area());
  if (error.reason() != Reason::none) out << " " << reason_name(error.reason());
  return out << "]";
}

}  // namespace base
