// The exact JSON writer: string escapes, number notation, compact and pretty
// layouts, key order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "base/json/internal.h"
#include "base/json/json.h"
#include "base/text/text.h"

namespace base::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Goes byte by byte and copies bytes from 0x80 up unchanged, so the caller must pass valid UTF-8;
// append_string and quote check that first.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative: it would pass the c < 0x20 test
    // below and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_string(std::string& out, const std::string& text) {
  if (is_valid_utf8(text)) {
    append_quoted(out, text);
  } else {
    append_quoted(out, utf8_lossy(text));
  }
}

void newline(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// The level is the depth of v itself: children are indented at level + 1 and the closing bracket
// returns to level. The opening bracket gets no indent here, since the caller has already placed
// it.
void append_value(std::string& out, const Value& v, Layout layout, KeyOrder order, int level) {
  const bool pretty = layout == Layout::pretty;
  switch (v.type()) {
    case Value::value_t::null:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    // Kept apart from the signed case because values above 2^63 - 1, such as 18446744073709551615,
    // do not fit std::int64_t.
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Value::value_t::number_float:
      out += number_text(v.get<double>());
      break;
    case Value::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    case Value::value_t::array: {
      // Must leave before the newlines below, or the pretty layout would spread an empty array
      // over two lines.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(out, level + 1);
        append_value(out, e, layout, order, level + 1);
      }
      if (pretty) newline(out, level);
      out.push_back(']');
      break;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      // Pointers into v, so sorting them leaves the value's own order alone and copies no keys or
      // values.
      std::vector<std::pair<const std::string*, const Value*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      if (order == KeyOrder::byte_order) {
        // std::string compares as unsigned bytes, which is UTF-8 code point order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(out, level + 1);
        append_string(out, *key);
        out += pretty ? ": " : ":";
        append_value(out, *value, layout, order, level + 1);
      }
      if (pretty) newline(out, level);
      out.push_back('}');
      break;
    }
    default:
      out += "null";
      break;  // binary and discarded values have no JSON form
  }
}

// Splits a shortest scientific text ("-1.2345e+07") into sign, digits
// ("12345") and the decimal exponent of the first digit (7).
struct Shortest {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Without a precision, to_chars gives the fewest digits that read back to the same F, so the type
// matters: 0.3f gives the digits "3", but widened to double it gives "30000001192092896". The
// value must be finite, since "inf" and "nan" have no exponent to split off.
template <class F>
Shortest shortest(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  Shortest out;
  if (!s.empty() && s.front() == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  const auto e = s.find('e');
  for (const char c : s.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp = s.substr(e + 1);
  // from_chars does not accept a leading plus; a minus it reads itself.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  return out;
}

// to_string drops the padding zero that to_chars puts in short exponents, so 1e-07 becomes 1e-7.
// With explicit_plus a large number reads 1e+20, without it 1e20.
std::string exponent_form(const Shortest& s, bool explicit_plus) {
  std::string out = s.negative ? "-" : "";
  out.push_back(s.digits[0]);
  if (s.digits.size() > 1) {
    out.push_back('.');
    out.append(s.digits, 1);
  }
  out.push_back('e');
  if (s.exponent < 0) {
    out.push_back('-');
  } else if (explicit_plus) {
    out.push_back('+');
  }
  out += std::to_string(std::abs(s.exponent));
  return out;
}

template <class F>
std::string number_text_of(F value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const Shortest s = shortest(value);
  // Decided on the shortest decimal itself, so the text never shows a
  // magnitude outside the plain range in plain notation.
  if (s.exponent >= -6 && s.exponent <= 12) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, res.ptr);
    // Fixed notation writes 1.0 as "1", which would read back as an integer.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  return exponent_form(s, true);
}

}  // namespace

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string write(const Value& value, Layout layout, KeyOrder order) {
  std::string out;
  append_value(out, value, layout, order, 0);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  if (is_valid_utf8(text)) {
    append_quoted(out, text);
  } else {
    append_quoted(out, utf8_lossy(text));
  }
  return out;
}

std::string number_text(double value) { return number_text_of(value); }
std::string number_text(float value) { return number_text_of(value); }

// Widening 1.1f directly would keep its binary value, which writes as 1.100000023841858. Going
// through the shortest float text stores the double nearest to 1.1 instead, so the result need not
// equal static_cast<double>(value).
Value f32_value(float value) {
  if (!std::isfinite(value)) return Value(nullptr);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  return Value(d);
}

namespace detail {

std::string float_debug_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const Shortest s = shortest(value);
  const int len = static_cast<int>(s.digits.size());
  const int point = s.exponent + 1;  // digits before the decimal point
  std::string out = s.negative ? "-" : "";
  // 1e15 has the digit "1" and point 16, so 15 zeros follow; 1e16 has point 17 and ends up as
  // "1e16".
  if (point >= len && point <= 16) {
    out += s.digits;
    out.append(static_cast<std::size_t>(point - len), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += s.digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += s.digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += s.digits;
  } else {
    return exponent_form(s, false);
  }
  return out;
}

}  // namespace detail
}  // namespace base::json
