/*
 * Converts a base::Error to its JSON record and back. WireFailure::of() turns empty parts into
 * absent optionals, codec() maps those to left-out keys, and error() fills the gaps with none
 * again. The codecs are function-local statics, built on first call and then shared by reference.
 */
#include "base/json/failure.h"

namespace base::json {

namespace {

// None travels as no key at all.
template <class E>
std::optional<E> named_or_none(E value) {
  // E{} is the enumerator with value 0, so an enum used here must have its none there.
  return value == E{} ? std::nullopt : std::optional<E>(value);
}

}  // namespace

const Codec<ErrorKind>& kind_codec() {
  static const Codec<ErrorKind> c = enum_codec<ErrorKind>(kKindType);
  return c;
}
const Codec<Service>& service_codec() {
  static const Codec<Service> c = enum_codec<Service>(kServiceType);
  return c;
}
const Codec<Area>& area_codec() {
  static const Codec<Area> c = enum_codec<Area>(kAreaType);
  return c;
}
const Codec<Reason>& reason_codec() {
  static const Codec<Reason> c = enum_codec<Reason>(kReasonType);
  return c;
}

WireFailure WireFailure::of(const base::Error& error) {
  // Positional initialisation: the order must follow the member declarations.
  return WireFailure{error.text(),
                     error.kind(),
                     named_or_none(error.service()),
                     named_or_none(error.area()),
                     named_or_none(error.reason()),
                     error.details().empty() ? std::nullopt : std::optional(error.details())};
}

// The cause is not restored, and an absent details becomes an empty text, which of() would turn
// back into absent.
base::Error WireFailure::error() const {
  return base::Error(kind, message)
      .from(service.value_or(Service::none), area.value_or(Area::none))
      .because(reason.value_or(Reason::none))
      .with_details(details.value_or(""));
}

const Codec<WireFailure>& WireFailure::codec() {
  // Table order is also the order of the written keys. The empty braces leave defaults unset, so
  // reading starts from WireFailure{}.
  static const Codec<WireFailure> c = record(Table<WireFailure>{
      "WireFailure",
      {required_field("message", &WireFailure::message),
       required_field("kind", &WireFailure::kind, kind_codec()),
       omittable_field("service", &WireFailure::service, nullable(service_codec())),
       omittable_field("area", &WireFailure::area, nullable(area_codec())),
       omittable_field("reason", &WireFailure::reason, nullable(reason_codec())),
       omittable_field("details", &WireFailure::details)},
      {},
      /*array_form=*/false});
  return c;
}

Value failure_value(const base::Error& error) {
  return encode(WireFailure::of(error), WireFailure::codec());
}

}  // namespace base::json
