#pragma once

// A failure as the page gets it, written in one place: the rejection of a
// call and an event that reports a failed step carry the same record, and the
// page reads both with one reader.
//
//   {"message": "<text>", "kind": "offline", "service": "website",
//    "area": "store", "reason": "link_off", "details": "<more words>"}
//
// service, area, reason and details are left out when the failure has none. The
// cause stays in the launcher log; the page shows the message under
// "Details" and decides by the rest.
//
// The enums travel by their names (base/result/error.h), under the type names
// of the page's generated unions; vocabulary() lists those names for the
// command surface, so the page's types follow the enums.

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/json/wire_enum.h"
#include "base/result/error.h"

namespace base::json {

// Each enum of a failure as a JSON string, under its type name on the page:
// "FailureKind", "FailureService", "WebsiteArea", "FailureReason". Reading
// refuses any other text, also the empty name of none.
const Codec<ErrorKind>& kind_codec();
const Codec<Service>& service_codec();
const Codec<Area>& area_codec();
const Codec<Reason>& reason_codec();

struct WireFailure {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  std::optional<Service> service;
  std::optional<Area> area;
  std::optional<Reason> reason;
  // What the failure's reporter said, for the page to fold away beneath the
  // message (the setup's package output); none for most failures.
  std::optional<std::string> details;

  static WireFailure of(const base::Error& error);
  // The failure it stands for (without its cause, which never travels).
  base::Error error() const;
  static const Codec<WireFailure>& codec();
  bool operator==(const WireFailure&) const = default;
};

// The record of `error`, as it travels.
Value failure_value(const base::Error& error);

// The page's names of the enums' types.
inline constexpr std::string_view kKindType = "FailureKind";
inline constexpr std::string_view kServiceType = "FailureService";
inline constexpr std::string_view kAreaType = "WebsiteArea";
inline constexpr std::string_view kReasonType = "FailureReason";

// The vocabulary for the command surface: [{"name": "FailureKind",
// "values": ["other", ...]}, ...].
inline Value vocabulary() {
  return Value::array({vocabulary_entry<ErrorKind>(kKindType),
                       vocabulary_entry<Service>(kServiceType), vocabulary_entry<Area>(kAreaType),
                       vocabulary_entry<Reason>(kReasonType)});
}

}  // namespace base::json
