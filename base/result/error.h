#pragma once

// A failure as the whole program passes it on: what kind of thing went wrong,
// the text the player is shown (Dutch, fixed where the launcher's texts are
// fixed) and, for the log only, the cause in the words of whoever reported it
// (the system, a library, a server).
//
// The kind is a small closed set, so that whoever shows the failure (the
// page, the setup's retry) decides by it instead of reading the text: the
// text is for people, the kind for code. Beside the kind a failure may name
// the outside service it came from (the request that failed names it, so the
// HTTP client tags what it returns) and, where the kind alone leaves the next
// step open, a reason: which thing this launcher is not set up for.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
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

// The kind's name on the wire and in the log: "not_found", "disk_full", ...
constexpr std::string_view kind_name(ErrorKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kErrorKindNames.size() ? kErrorKindNames[i] : kErrorKindNames[0];
}

// The kind of a name kind_name gives; none for any other text.
constexpr std::optional<ErrorKind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kErrorKindNames.size(); ++i) {
    if (kErrorKindNames[i] == name) return static_cast<ErrorKind>(i);
  }
  return std::nullopt;
}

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
};

inline constexpr std::array<std::string_view, 8> kServiceNames = {
    "", "website", "game_files", "java", "mods", "signin", "updates", "game_server",
};
static_assert(kServiceNames.size() == static_cast<std::size_t>(Service::game_server) + 1);

// Why something is not set up, where the kind alone does not say what.
enum class Reason : std::uint8_t {
  none,
  link_off,          // no community website is set up: link, news and panels are off
  updates_off,       // built without the key that checks updates: never updates itself
  signin_off,        // no sign-in application is set up
  discord_off,       // no Discord application is set up
  share_off,         // no address to share screenshots to
  insecure_address,  // an address is set up, but not over https
};

inline constexpr std::array<std::string_view, 7> kReasonNames = {
    "", "link_off", "updates_off", "signin_off", "discord_off", "share_off", "insecure_address",
};
static_assert(kReasonNames.size() == static_cast<std::size_t>(Reason::insecure_address) + 1);

// The name on the wire: "java", "link_off"; empty for none.
constexpr std::string_view service_name(Service service) {
  const auto i = static_cast<std::size_t>(service);
  return i < kServiceNames.size() ? kServiceNames[i] : kServiceNames[0];
}
constexpr std::string_view reason_name(Reason reason) {
  const auto i = static_cast<std::size_t>(reason);
  return i < kReasonNames.size() ? kReasonNames[i] : kReasonNames[0];
}

class Error {
 public:
  Error(ErrorKind kind, std::string text, std::string cause = {})
      : kind_(kind), text_(std::move(text)), cause_(std::move(cause)) {}

  ErrorKind kind() const noexcept { return kind_; }
  // What the player is shown.
  const std::string& text() const noexcept { return text_; }
  // What the reporter said, for the log; empty when the text says it all.
  const std::string& cause() const noexcept { return cause_; }

  // The text alone, where only a text is wanted (a log line, a matcher).
  operator const std::string&() const noexcept { return text_; }

  // The outside service it came from; none for a failure of this computer.
  Service service() const noexcept { return service_; }
  // Why it is not set up; none where the kind says enough.
  Reason reason() const noexcept { return reason_; }

  // The same failure, named as coming from `service`.
  Error from(Service service) const& { return Error(*this).from(service); }
  Error from(Service service) && {
    service_ = service;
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
  // The same failure with the reason it is not set up.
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

  // Kind, text, cause, service and reason alike. A template, so that a text on
  // the right compares by the overload below and never turns into an Error first.
  template <std::same_as<Error> E>
  friend bool operator==(const Error& a, const E& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.cause_ == b.cause_ &&
           a.service_ == b.service_ && a.reason_ == b.reason_;
  }
  // Compares the text alone: what most checks of a failure care about.
  friend bool operator==(const Error& e, std::string_view text) { return e.text_ == text; }

 private:
  ErrorKind kind_;
  std::string text_;
  std::string cause_;
  Service service_ = Service::none;
  Reason reason_ = Reason::none;
};

// "<text> [<kind>]", "<text> [<kind> <service> <reason>]", for test output and diagnostics.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  out << error.text() << " [" << kind_name(error.kind());
  if (error.service() != Service::none) out << " " << service_name(error.service());
  if (error.reason() != Reason::none) out << " " << reason_name(error.reason());
  return out << "]";
}

}  // namespace base
