// Typed decoding on top of the pull reader: records from field tables, lists,
// maps and custom decoders.
#include <string>
#include <vector>

#include "base/json/json.h"

namespace base::json {
// ---- Records, lists, maps, custom decoders -------------------------------------------------

const Value* member(const Value& object, std::string_view key) {
  // A non-object and an absent key both give nullptr, but a member that is null gives a pointer to
  // that null value. The pointer leads into object and must not outlive it.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> bool_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

namespace detail {

// Compares names only, so two shapes with one name count as the same.
bool has_shape(const std::vector<RecordShapeInfo>& seen, std::string_view name) {
  for (const auto& s : seen) {
    if (s.name == name) return true;
  }
  return false;
}

bool read_record(Reader& reader, const RecordShape& shape) {
  const std::string expected = "struct " + std::string(shape.name);
  const Reader::Kind kind = reader.peek();
  // A fault met by peek shows in the reader's state, so that is asked before kind is used.
  if (reader.failed()) return false;
  if (kind == Reader::Kind::array && shape.array_form) {
    if (!reader.begin_array(expected)) return false;
    std::size_t count = 0;
    bool more = false;
    // count is tested first, so no element is asked for after the last field; a surplus one is
    // left for end_array to fault on.
    while (count < shape.size && reader.next_element(more) && more) {
      if (!shape.read(reader, count)) return false;
      ++count;
    }
    if (reader.failed()) return false;
    // A short array passes as long as the fields it lacks are optional. `["A"]` for an Entry lacks
    // the required address and gives invalid length 1.
    for (std::size_t i = count; i < shape.size; ++i) {
      if (!shape.required(i)) continue;
      // The array ended early; the fault belongs after its "]".
      reader.end_array();
      return reader.fail("invalid length " + std::to_string(count) + ", expected " + expected +
                         " with " + std::to_string(shape.size) +
                         (shape.size == 1 ? " element" : " elements"));
    }
    return reader.end_array();
  }
  if (kind != Reader::Kind::object) return reader.fail_invalid_type(expected);
  if (!reader.begin_object(expected)) return false;
  std::vector<bool> seen(shape.size, false);
  std::optional<std::string> key;
  while (reader.next_key(key) && key) {
    std::size_t i = 0;
    while (i < shape.size && shape.key(i) != *key) ++i;
    if (i == shape.size) {
      // Unknown keys leave no mark in seen, so they may repeat.
      if (!reader.skip_value()) return false;
      continue;
    }
    if (seen[i]) return reader.fail("duplicate field `" + *key + "`");
    seen[i] = true;
    if (!shape.read(reader, i)) return false;
  }
  // Also catches a fault that ended the loop, as calls on a failed reader fail. Missing fields are
  // looked for afterwards, which puts their position just past the closing brace.
  if (!reader.end_object()) return false;
  for (std::size_t i = 0; i < shape.size; ++i) {
    if (!seen[i] && shape.required(i)) {
      return reader.fail("missing field `" + std::string(shape.key(i)) + "`");
    }
  }
  return true;
}

bool read_list(Reader& reader, const std::function<bool(Reader&)>& element) {
  if (!reader.begin_array("a sequence")) return false;
  bool more = false;
  while (reader.next_element(more) && more) {
    if (!element(reader)) return false;
  }
  return !reader.failed() && reader.end_array();
}

bool read_map(Reader& reader, const std::function<bool(Reader&, std::string)>& member) {
  if (!reader.begin_object("a map")) return false;
  KeyIndex seen;
  std::optional<std::string> key;
  while (reader.next_key(key) && key) {
    // Has to come before the move below, since the message still needs the key's text.
    if (seen.find_or_add(*key)) return reader.fail("duplicate field `" + *key + "`");
    if (!member(reader, std::move(*key))) return false;
  }
  return !reader.failed() && reader.end_object();
}

bool read_custom(Reader& reader,
                 const std::function<std::optional<std::string>(const Value&)>& use) {
  Value v;
  if (!reader.read_value(v)) return false;
  // use returns a message to refuse the value and nullopt to accept it. The value has been read by
  // then, so `{"policy":"other"}` faults at column 17, the end of the string.
  if (auto message = use(v)) return reader.fail(std::move(*message));
  return true;
}

std::string integer_range_text(std::int64_t min, std::int64_t max) {
  return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

// Separate from the signed form because limits above 9223372036854775807 do not fit in
// std::int64_t.
std::string unsigned_range_text(std::uint64_t min, std::uint64_t max) {
  return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace detail
}  // namespace base::json
