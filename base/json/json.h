// Strict JSON reading and exact JSON writing around nlohmann::ordered_json.
//
// Reading
//   parse()            one generic value; only JSON white space (space, tab,
//                      LF, CR) may follow; duplicate keys refused by default;
//                      integers stay integers (number_unsigned for >= 0,
//                      number_integer for < 0), anything with a fraction or
//                      an exponent is number_float ("2.0" is no integer);
//                      integers beyond 64 bits and "-0" become floats.
//   decode()           a typed value or a record driven by a field table:
//                      object form (keys matched exactly, unknown keys skipped
//                      whatever their value, duplicates refused, missing keys
//                      keep their defaults) and array form (values in field
//                      order, missing trailing values keep their defaults).
//   Faults carry the reader's message and, where known, the position
//   (Error::text() gives "<message> at line L column C").
//
// Writing
//   write()            compact or two-space pretty form (no final line feed),
//                      keys as stored or in byte order at every level; the
//                      exact string escapes and number notation below.
//   encode()           a typed value or record to a Value (keys in table order).
//
// Fault messages the reader gives (before the position):
//   "EOF while parsing a list", "EOF while parsing an object",
//   "EOF while parsing a string", "EOF while parsing a value",
//   "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
//   "expected ident", "expected value", "invalid escape", "invalid number",
//   "number out of range", "invalid unicode code point",
//   "control character (\u0000-\u001F) found while parsing a string",
//   "key must be a string", "lone leading surrogate in hex escape",
//   "trailing comma", "trailing characters", "unexpected end of hex escape",
//   "recursion limit exceeded" (nesting deeper than 127),
//   "duplicate field `<key>`",
//   and from typed decoding: "invalid type: <found>, expected <what>",
//   "invalid value: integer `<n>`, expected <what>",
//   "invalid length <n>, expected <what>", "missing field `<key>`",
//   or a custom decoder's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result/result.h"

namespace base::json {

using Value = nlohmann::ordered_json;

// ---- Faults ------------------------------------------------------------------

struct Error {
  std::string message;
  std::size_t line = 0;    // counted from 1; 0 when the fault has no position
  std::size_t column = 0;  // bytes since the start of the line (the column of the last byte read)

  // "<message> at line <line> column <column>", or the message alone when
  // there is no position.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = base::Result<T, Error>;

// Passes a value through; turns a fault into a failure of kind invalid with
// its text (Error::text()).
template <class T>
base::Result<T> json_result_text(Result<T> result) {
  if (result) return std::move(*result);
  return base::fail(base::ErrorKind::invalid, result.error().text());
}

// ---- Generic parsing ------------------------------------------------------------

enum class Duplicates {
  refuse,     // a key given twice in one object: "duplicate field `<key>`"
  last_wins,  // the later value replaces the earlier one (first position kept)
};

struct ParseOptions {
  Duplicates duplicates = Duplicates::refuse;
};

// Parses one whole JSON text. Leading and trailing JSON white space only; a
// byte-order mark is not white space.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// ---- Writing ------------------------------------------------------------------------

enum class Layout {
  compact,  // no white space at all
  pretty,   // two-space indentation, "key": value, one member/element per
            // line, LF line ends, "{}" / "[]" when empty, no final LF
};

enum class KeyOrder {
  as_stored,   // the object's own member order
  byte_order,  // keys sorted by their UTF-8 bytes, at every level
};

// Writes a value. Strings as quote(); integers in plain decimal as stored;
// floats as number_text(double); non-finite floats and discarded/binary
// values as null.
std::string write(const Value& value, Layout layout = Layout::compact,
                  KeyOrder order = KeyOrder::as_stored);

// A JSON string literal with its double quotes: `"` and `\` escaped with a
// backslash; U+0008, U+0009, U+000A, U+000C, U+000D as \b \t \n \f \r; every
// other character below U+0020 as \u00XX (lower-case hex); everything else,
// "/" and U+007F included, as UTF-8. Invalid UTF-8 is replaced as by
// base::utf8_lossy so the output is always valid JSON.
std::string quote(std::string_view text);

// Shortest decimal text that reads back as the same value (64-bit / 32-bit).
// Plain notation with at least one fractional digit when the magnitude of
// that shortest decimal is from 1e-6 up to but excluding 1e13 ("1.0", "0.5",
// "0.000001", "123.25"); zero is "0.0" ("-0.0" for negative zero); otherwise
// exponent notation with the exponent's sign always written ("1e+13",
// "1.5e-7", "-2.5e+20"). Not finite: "null".
std::string number_text(double value);
std::string number_text(float value);

// A Value holding a 32-bit float so that writing it (with write() or with
// nlohmann's dump) gives the float's own shortest text: 1.1f is stored as the
// double 1.1, not 1.100000023841858. Not finite: null.
Value f32_value(float value);

// ---- Members of outside replies -------------------------------------------------------
//
// For replies read member by member, where a member that is missing, of
// another kind, or a value that is no object at all means "not given".

// The member `key` of `object`; null pointer when absent or not an object.
const Value* member(const Value& object, std::string_view key);
// The member as text / as a boolean; none when not given or of another kind.
std::optional<std::string> text_member(const Value& object, std::string_view key);
std::optional<bool> bool_member(const Value& object, std::string_view key);

// ---- Pull reader (for custom decoders) --------------------------------------------------
//
// Every read_* consumes exactly one value and returns true, or records the
// first fault and returns false; once failed, every call returns false.

class Reader {
 public:
  explicit Reader(std::string_view text, ParseOptions options = {});

  enum class Kind { end, null, boolean, number, string, array, object, other };
  // Skips white space and tells what comes next without consuming it (end
  // also once a fault was recorded).
  Kind peek();

  bool failed() const { return error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }

  bool read_value(Value& out);  // any value, as parse() builds it
  bool skip_value();            // any value, checked for syntax only
  // Any value, checked as read_value checks it (strings decoded, number
  // ranges, duplicate keys as the options say), without building it.
  bool check_value();
  bool read_bool(bool& out);  // true / false only
  bool read_string(std::string& out);
  // JSON integers only (no fraction, no exponent) from min to max. `expected`
  // names the type in fault texts ("u32", "u16", "an integer from 1 to 10").
  bool read_unsigned(std::uint64_t& out, std::uint64_t min, std::uint64_t max,
                     std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view expected);
  bool read_f64(double& out);  // any JSON number
  bool read_f32(float& out);   // any JSON number, converted to 32-bit float
  // Consumes a null and returns true when one comes next; otherwise returns
  // false and consumes nothing (check failed() to tell a fault apart).
  bool consume_null();

  // Arrays: begin_array, then while (next_element(more) && more) read one
  // value; then end_array. `expected` names the whole value in the
  // invalid-type fault ("a sequence", "struct ServerEntry").
  bool begin_array(std::string_view expected);
  bool next_element(bool& more);
  bool end_array();

  // Objects: begin_object, then while (next_key(key) && key) read its value
  // (or skip_value); then end_object. Duplicate keys are the caller's check.
  bool begin_object(std::string_view expected);
  bool next_key(std::optional<std::string>& key);
  bool end_object();

  // After the top-level value: only white space may follow.
  bool finish();

  // Records a fault with the given message at the current position (the last
  // byte read). Returns false.
  bool fail(std::string message);
  // Records "invalid type: <found>, expected <expected>" for the value that
  // comes next (consuming it). Returns false.
  bool fail_invalid_type(std::string_view expected);

  // Position of the next unread byte; used with fail_at for faults that
  // belong to an earlier spot.
  std::size_t offset() const { return index_; }
  bool fail_at(std::string message, std::size_t offset);

 private:
  friend struct ReaderAccess;
  std::string_view text_;
  ParseOptions options_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::vector<bool> first_;     // per open array/object: no element read yet
  bool colon_pending_ = false;  // a key was read; its ":" comes before the value
  std::optional<Error> error_;
};

// ---- Typed decoding and encoding ------------------------------------------------------------
//
// A record is declared once as a table and decodes/encodes in one call:
//
//   struct ServerEntry { std::string name; std::string address; bool whitelist = false; };
//   const json::Table<ServerEntry>& server_entry_table() {
//     static const json::Table<ServerEntry> table{"ServerEntry", {
//         json::required_field("name", &ServerEntry::name),
//         json::required_field("address", &ServerEntry::address),
//         json::field("whitelist", &ServerEntry::whitelist)}};
//     return table;
//   }
//   // in the LauncherConfig table, with defaults from default_launcher_config:
//   //   json::field("serverPort", &LauncherConfig::serverPort),   // std::uint16_t: 0..65535
//   //   json::field("servers", &LauncherConfig::servers,
//   //               json::list(json::record(server_entry_table()))),
//   json::Result<LauncherConfig> c = json::decode(text, launcher_config_table());
//   std::string file = json::write(json::encode(settings, settings_table()), json::Layout::pretty);

// What a codec reads and writes, for describing an interface to its other
// side: the records a type names, each with its fields' types.
struct FieldShape {
  std::string key;
  std::string type;  // as Codec::type
  bool required = false;
  bool nullable = false;
  bool omittable = false;  // left out of a written record when it has no value
  bool operator==(const FieldShape&) const = default;
};
struct RecordShapeInfo {
  std::string name;
  std::vector<FieldShape> fields;
  bool operator==(const RecordShapeInfo&) const = default;
};
// Collects the records a codec names (each once, by name).
using ShapeCollector = std::function<void(std::vector<RecordShapeInfo>&)>;

// How one C++ type is read from and written to JSON.
template <class T>
struct Codec {
  std::function<bool(Reader&, T&)> read;
  std::function<Value(const T&)> write;
  // The type's name in an interface description: "boolean", "string",
  // "u32" (the integer names), "f32", "f64", "any", "<T>[]",
  // "Record<string, T>", a record's table name; a custom codec says "any"
  // unless given a name. A nullable codec gives its value's type and sets
  // `nullable`.
  std::string type = "any";
  bool nullable = false;
  ShapeCollector shapes;  // empty when the type names no record
};

// One key of a record.
template <class R>
struct Field {
  std::string key;
  bool required = false;  // a missing key is "missing field `<key>`" (object form)
                          // or "invalid length" (array form)
  std::function<bool(Reader&, R&)> read;
  std::function<Value(const R&)> write;
  std::string type = "any";  // the member codec's type and nullability
  bool nullable = false;
  ShapeCollector shapes;
  // encode() leaves the key out when the member has no value (writes null).
  bool omittable = false;
};

// A record: its fields in declaration order (also the array form's order and
// the key order that encode() writes).
template <class R>
struct Table {
  std::string name;  // "struct <name>" in fault texts
  std::vector<Field<R>> fields;
  std::function<R()> defaults;  // starting record; R{} when empty
  bool array_form = true;       // accept the array form too
};

// Built-in codecs, chosen by type: bool, std::string, std::uint8_t..uint64_t
// and std::int8_t..int64_t (integers only, in the type's range, "u16"/"i32"...
// in texts), float (any number, to 32 bits; written with f32_value), double,
// Value (any JSON value), std::optional<T> (null allowed: nullopt, written as
// null), std::vector<T> (a JSON array).
template <class T>
Codec<T> codec();

// An integer type restricted to [min, max].
template <class T>
Codec<T> integer_in(T min, T max);

// std::optional<T> with the given codec for the value.
template <class T>
Codec<std::optional<T>> nullable(Codec<T> inner);

// A JSON array of T.
template <class T>
Codec<std::vector<T>> list(Codec<T> element);

// A JSON object used as a map: keys in text order, duplicates refused.
template <class T>
Codec<std::vector<std::pair<std::string, T>>> map_of(Codec<T> value);

// A record described by a table (nested records, list elements).
template <class R>
Codec<R> record(Table<R> table);

// A custom decoder that sees the parsed generic value; its error text becomes
// the fault message at the position right after the value. `to_value` may be
// empty when the type is only read.
template <class T>
Codec<T> custom(std::function<base::Result<T>(const Value&)> from_value,
                std::function<Value(const T&)> to_value = {});

// The same codec under another type name (a custom codec's record name).
template <class T>
Codec<T> named(Codec<T> c, std::string type) {
  c.type = std::move(type);
  return c;
}

// The record shapes a codec or table names, each once, in first-use order.
template <class T>
std::vector<RecordShapeInfo> shapes_of(const Codec<T>& c) {
  std::vector<RecordShapeInfo> out;
  if (c.shapes) c.shapes(out);
  return out;
}

// A field bound to a record member, with the member type's codec or a given one.
template <class R, class M>
Field<R> field(std::string key, M R::*member, Codec<M> c = codec<M>());
template <class R, class M>
Field<R> required_field(std::string key, M R::*member, Codec<M> c = codec<M>());
// An optional member read as field() reads it (absent or null: none), and
// left out of a written record when it has none.
template <class R, class M>
Field<R> omittable_field(std::string key, std::optional<M> R::*member,
                         Codec<std::optional<M>> c = codec<std::optional<M>>());

// Decodes one whole text: white space, the value, white space, end.
template <class T>
Result<T> decode(std::string_view text, const Codec<T>& c);
template <class R>
Result<R> decode(std::string_view text, const Table<R>& table);

// Decodes from a value already in memory (e.g. a command's arguments). Fault
// texts have no position.
template <class T>
Result<T> decode_value(const Value& value, const Codec<T>& c);
template <class R>
Result<R> decode_value(const Value& value, const Table<R>& table);

// Encodes to a Value; a record becomes an object with its keys in table order.
template <class T>
Value encode(const T& value, const Codec<T>& c);
template <class R>
Value encode(const R& value, const Table<R>& table);

// ================================================================================
// Implementation of the templates above.

namespace detail {

// The keys of one object so far, for the duplicate check of the reader and
// of map decoding: each key costs a few probes however many came before
// (a nlohmann object finds a key by walking all of its members). The table
// hashes with a key chosen at random per process, so no reply can pick keys
// that crowd one slot.
class KeyIndex {
 public:
  // The position of `key` among the keys added before, or none when it is
  // new; a new key is added at position size().
  std::optional<std::size_t> find_or_add(std::string_view key);
  std::size_t size() const { return keys_.size(); }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position = 0;  // 0: empty, else the key's position plus one
  };
  void grow();

  std::vector<std::string> keys_;
  std::vector<Slot> slots_;
};

// Slots looked at by KeyIndex on this thread so far, for tests that the work
// grows with the number of keys, no faster.
std::uint64_t key_index_probes();

// SipHash-2-4 of `data` under the 128-bit key (k0, k1).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// Sets `object`'s member `key` as operator[] would (a key given before keeps
// its place and takes the new value), in constant time: `earlier` is what
// find_or_add answered for the key on an index of the object's keys.
void set_member(Value& object, std::optional<std::size_t> earlier, std::string key, Value value);

// The type-erased record walk shared by every Table.
struct RecordShape {
  std::string_view name;
  std::size_t size = 0;
  bool array_form = true;
  std::function<std::string_view(std::size_t)> key;
  std::function<bool(std::size_t)> required;
  std::function<bool(Reader&, std::size_t)> read;  // read field i into the record
};
bool read_record(Reader& reader, const RecordShape& shape);

bool read_list(Reader& reader, const std::function<bool(Reader&)>& element);
bool read_map(Reader& reader, const std::function<bool(Reader&, std::string)>& member);
bool read_custom(Reader& reader,
                 const std::function<std::optional<std::string>(const Value&)>& use);
std::string integer_range_text(std::int64_t min, std::int64_t max);
std::string unsigned_range_text(std::uint64_t min, std::uint64_t max);
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else
    return "an integer";
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
Codec<T> integer_codec(T min, T max, std::string expected) {
  Codec<T> c;
  if constexpr (std::is_unsigned_v<T>) {
    c.read = [min, max, expected](Reader& r, T& out) {
      std::uint64_t v = 0;
      if (!r.read_unsigned(v, min, max, expected)) return false;
      out = static_cast<T>(v);
      return true;
    };
  } else {
    c.read = [min, max, expected](Reader& r, T& out) {
      std::int64_t v = 0;
      if (!r.read_signed(v, min, max, expected)) return false;
      out = static_cast<T>(v);
      return true;
    };
  }
  c.write = [](const T& v) { return Value(v); };
  c.type = std::string(integer_name<T>());
  return c;
}

bool has_shape(const std::vector<RecordShapeInfo>& seen, std::string_view name);

}  // namespace detail

template <class T>
Codec<T> integer_in(T min, T max) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  std::string expected = std::is_unsigned_v<T> ? detail::unsigned_range_text(min, max)
                                               : detail::integer_range_text(min, max);
  return detail::integer_codec<T>(min, max, std::move(expected));
}

template <class T>
Codec<std::optional<T>> nullable(Codec<T> inner) {
  Codec<std::optional<T>> c;
  c.read = [inner](Reader& r, std::optional<T>& out) {
    if (r.consume_null()) {
      out.reset();
      return true;
    }
    if (r.failed()) return false;
    T v{};
    if (!inner.read(r, v)) return false;
    out = std::move(v);
    return true;
  };
  c.write = [inner](const std::optional<T>& v) { return v ? inner.write(*v) : Value(nullptr); };
  c.type = inner.type;
  c.nullable = true;
  c.shapes = inner.shapes;
  return c;
}

template <class T>
Codec<std::vector<T>> list(Codec<T> element) {
  Codec<std::vector<T>> c;
  c.read = [element](Reader& r, std::vector<T>& out) {
    out.clear();
    return detail::read_list(r, [&](Reader& rr) {
      T v{};
      if (!element.read(rr, v)) return false;
      out.push_back(std::move(v));
      return true;
    });
  };
  c.write = [element](const std::vector<T>& v) {
    Value a = Value::array();
    for (const auto& e : v) a.push_back(element.write(e));
    return a;
  };
  c.type = element.nullable ? "(" + element.type + " | null)[]" : element.type + "[]";
  c.shapes = element.shapes;
  return c;
}

template <class T>
Codec<std::vector<std::pair<std::string, T>>> map_of(Codec<T> value) {
  Codec<std::vector<std::pair<std::string, T>>> c;
  c.read = [value](Reader& r, std::vector<std::pair<std::string, T>>& out) {
    out.clear();
    return detail::read_map(r, [&](Reader& rr, std::string key) {
      T v{};
      if (!value.read(rr, v)) return false;
      out.emplace_back(std::move(key), std::move(v));
      return true;
    });
  };
  c.write = [value](const std::vector<std::pair<std::string, T>>& v) {
    Value o = Value::object();
    detail::KeyIndex index;
    for (const auto& [k, e] : v) detail::set_member(o, index.find_or_add(k), k, value.write(e));
    return o;
  };
  c.type = "Record<string, " + value.type + (value.nullable ? " | null>" : ">");
  c.shapes = value.shapes;
  return c;
}

template <class T>
Codec<T> codec() {
  if constexpr (std::is_same_v<T, bool>) {
    return Codec<T>{[](Reader& r, bool& out) { return r.read_bool(out); },
                    [](const bool& v) { return Value(v); }, "boolean"};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Codec<T>{[](Reader& r, std::string& out) { return r.read_string(out); },
                    [](const std::string& v) { return Value(v); }, "string"};
  } else if constexpr (std::is_integral_v<T>) {
    return detail::integer_codec<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                    std::string(detail::integer_name<T>()));
  } else if constexpr (std::is_same_v<T, float>) {
    return Codec<T>{[](Reader& r, float& out) { return r.read_f32(out); },
                    [](const float& v) { return f32_value(v); }, "f32"};
  } else if constexpr (std::is_same_v<T, double>) {
    return Codec<T>{[](Reader& r, double& out) { return r.read_f64(out); },
                    [](const double& v) { return Value(v); }, "f64"};
  } else if constexpr (std::is_same_v<T, Value>) {
    return Codec<T>{[](Reader& r, Value& out) { return r.read_value(out); },
                    [](const Value& v) { return v; }, "any"};
  } else if constexpr (detail::is_optional<T>::value) {
    return nullable(codec<typename T::value_type>());
  } else if constexpr (detail::is_vector<T>::value) {
    return list(codec<typename T::value_type>());
  } else {
    static_assert(sizeof(T) == 0,
                  "no built-in codec for this type: pass record(table) or custom()");
  }
}

template <class R>
Codec<R> record(Table<R> table) {
  auto t = std::make_shared<const Table<R>>(std::move(table));
  Codec<R> c;
  c.read = [t](Reader& r, R& out) {
    out = t->defaults ? t->defaults() : R{};
    detail::RecordShape shape;
    shape.name = t->name;
    shape.size = t->fields.size();
    shape.array_form = t->array_form;
    shape.key = [&](std::size_t i) -> std::string_view { return t->fields[i].key; };
    shape.required = [&](std::size_t i) { return t->fields[i].required; };
    shape.read = [&](Reader& rr, std::size_t i) { return t->fields[i].read(rr, out); };
    return detail::read_record(r, shape);
  };
  c.write = [t](const R& v) {
    Value o = Value::object();
    for (const auto& f : t->fields) {
      Value value = f.write(v);
      if (!f.omittable || !value.is_null()) o[f.key] = std::move(value);
    }
    return o;
  };
  c.type = t->name;
  c.shapes = [t](std::vector<RecordShapeInfo>& seen) {
    if (detail::has_shape(seen, t->name)) return;
    RecordShapeInfo info{t->name, {}};
    for (const auto& f : t->fields) {
      info.fields.push_back({f.key, f.type, f.required, f.nullable && !f.omittable, f.omittable});
    }
    seen.push_back(std::move(info));
    for (const auto& f : t->fields) {
      if (f.shapes) f.shapes(seen);
    }
  };
  return c;
}

template <class T>
Codec<T> custom(std::function<base::Result<T>(const Value&)> from_value,
                std::function<Value(const T&)> to_value) {
  Codec<T> c;
  c.read = [from_value](Reader& r, T& out) {
    return detail::read_custom(r, [&](const Value& v) -> std::optional<std::string> {
      auto got = from_value(v);
      if (!got) return got.error().text();
      out = std::move(*got);
      return std::nullopt;
    });
  };
  c.write = std::move(to_value);
  return c;
}

template <class R, class M>
Field<R> field(std::string key, M R::*member, Codec<M> c) {
  Field<R> f;
  f.key = std::move(key);
  f.read = [member, read = c.read](Reader& r, R& rec) { return read(r, rec.*member); };
  f.write = [member, write = c.write](const R& rec) {
    return write ? write(rec.*member) : Value(nullptr);
  };
  f.type = std::move(c.type);
  f.nullable = c.nullable;
  f.shapes = std::move(c.shapes);
  return f;
}

template <class R, class M>
Field<R> required_field(std::string key, M R::*member, Codec<M> c) {
  Field<R> f = field<R, M>(std::move(key), member, std::move(c));
  f.required = true;
  return f;
}

template <class R, class M>
Field<R> omittable_field(std::string key, std::optional<M> R::*member, Codec<std::optional<M>> c) {
  Field<R> f = field<R, std::optional<M>>(std::move(key), member, std::move(c));
  f.omittable = true;
  return f;
}

template <class T>
Result<T> decode(std::string_view text, const Codec<T>& c) {
  Reader r(text);
  T out{};
  if (!c.read(r, out) || !r.finish()) return std::unexpected(*r.error());
  return out;
}

template <class R>
Result<R> decode(std::string_view text, const Table<R>& table) {
  return decode(text, record(table));
}

template <class T>
Result<T> decode_value(const Value& value, const Codec<T>& c) {
  auto got = decode(write(value), c);
  if (!got) return std::unexpected(Error{std::move(got.error().message), 0, 0});
  return got;
}

template <class R>
Result<R> decode_value(const Value& value, const Table<R>& table) {
  return decode_value(value, record(table));
}

template <class T>
Value encode(const T& value, const Codec<T>& c) {
  return c.write ? c.write(value) : Value(nullptr);
}

template <class R>
Value encode(const R& value, const Table<R>& table) {
  return encode(value, record(table));
}

}  // namespace base::json
