#pragma once

// Enums that travel by their names (wire_names(E), found beside the enum),
// under the type name of the page's generated union for them, and their
// entries in the command surface's vocabulary.

#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result/error.h"

namespace base::json {

// Whether an enum's empty name (always its first) is one of its values on
// the wire, as a state before anything happened, or stands for none, which
// travels as no key at all and is not part of the page's union.
enum class EmptyName : bool { none, value };

// The enum as a JSON string; reading refuses any other text.
template <class E>
Codec<E> enum_codec(std::string_view type, EmptyName empty = EmptyName::none) {
  auto c = custom<E>(
      [type, empty](const Value& v) -> base::Result<E> {
        if (v.is_string()) {
          const auto& name = v.get_ref<const std::string&>();
          if (name.empty() && empty == EmptyName::value) return E{};
          if (auto value = from_wire_name<E>(name)) return *value;
        }
        return base::fail(ErrorKind::invalid, "unknown " + std::string(type) + " " + v.dump());
      },
      [](const E& value) { return Value(std::string(wire_name(value))); });
  return named(std::move(c), std::string(type));
}

// One enum's entry of the vocabulary: its type name and its names in order,
// none left out (the empty one only where it is a value).
template <class E>
Value vocabulary_entry(std::string_view type, EmptyName empty = EmptyName::none) {
  Value values = Value::array();
  for (auto name : wire_names(E{})) {
    if (!name.empty() || empty == EmptyName::value) values.push_back(std::string(name));
  }
  return Value{{"name", std::string(type)}, {"values", std::move(values)}};
}

}  // namespace base::json
