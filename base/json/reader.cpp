// The strict pull reader. Positions follow one rule throughout: a fault is
// reported at the last byte read (column = bytes since the line start), or,
// for faults about the next byte, at that byte.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/json/internal.h"
#include "base/json/json.h"
#include "base/text/text.h"

namespace base::json {
namespace {

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; hex4() relies on that.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text as fault messages quote it: in double quotes with \" \\ \n \r \t
// \0 and \u{..} for other control characters.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable in the message.
        if (c < 0x20 || c == 0x7F) {
          constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

// Only the member that `kind` names carries the value. number() uses i64 for negative integers
// alone and u64 for the rest, so the kind also tells the sign, and read_unsigned() depends on
// that.
struct Number {
  enum Kind { u64, i64, f64 } kind = u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;

  std::string unexpected() const {
    switch (kind) {
      case u64:
        return "integer `" + std::to_string(u) + "`";
      case i64:
        return "integer `" + std::to_string(i) + "`";
      case f64:
        return "floating point `" + detail::float_debug_text(d) + "`";
    }
    return {};
  }
};

}  // namespace

// The reader's internals, kept out of the public header.
struct ReaderAccess {
  Reader& r;

  bool at_end() const { return r.index_ >= r.text_.size(); }
  char cur() const { return r.text_[r.index_]; }

  Error error_for(std::string message, std::size_t at) const {
    // fail_peek() passes one past the end when the text has run out, so the offset is cut back to
    // the last byte.
    at = std::min(at, r.text_.size());
    const std::string_view before = r.text_.substr(0, at);
    const auto last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
      if (r.text_[i] == '\n') ++line;
    }
    return Error{std::move(message), line, at - line_start};
  }
  // The first fault wins. Outer calls may fail again while they unwind, and the position and
  // message closest to the cause must survive that. The result is false in every case, so callers
  // can return it directly.
  bool fail_at(std::string_view message, std::size_t at) {
    if (!r.error_) r.error_ = error_for(std::string(message), at);
    return false;
  }
  // At the last byte read.
  bool fail(std::string_view message) { return fail_at(message, r.index_); }
  // At the next byte.
  bool fail_peek(std::string_view message) { return fail_at(message, r.index_ + 1); }

  // Skips white space; false at the end of the text.
  bool skip_ws() {
    while (!at_end() && is_ws(cur())) ++r.index_;
    return !at_end();
  }

  // The ":" between a key and its value, when a key was just read.
  bool take_colon() {
    // Value reads pass through here by way of begin_value(), so after a fault they stop without
    // moving the index.
    if (r.error_) return false;
    if (!r.colon_pending_) return true;
    r.colon_pending_ = false;
    if (!skip_ws()) return fail_peek(kEofObject);
    if (cur() != ':') return fail_peek(kExpectedColon);
    ++r.index_;
    return true;
  }

  // Before a value: the pending colon, white space, and not the end.
  bool begin_value() {
    if (!take_colon()) return false;
    if (!skip_ws()) return fail_peek(kEofValue);
    return true;
  }

  // Matches what is left of a literal whose first letter the caller has consumed. The byte is
  // consumed before it is compared, so a mismatch is reported at the wrong byte itself. What
  // follows the literal isn't looked at: in "nullx" the x is left for the next read to refuse.
  bool ident(std::string_view rest) {
    for (const char expected : rest) {
      if (at_end()) return fail(kEofValue);
      const char c = cur();
      ++r.index_;
      if (c != expected) return fail(kExpectedIdent);
    }
    return true;
  }

  // "[" or "{" of a typed read; anything else is an invalid-type fault.
  bool open(char bracket, std::string_view expected) {
    if (!begin_value()) return false;
    if (cur() != bracket) return r.fail_invalid_type(expected);
    // The count may not reach 0, so a reader starting with n levels can have n - 1 brackets open
    // at once. This also bounds the recursion of value(), which enters arrays and objects through
    // here. On refusal the level is given back, because close() won't run for this bracket.
    if (--r.remaining_depth_ == 0) {
      ++r.remaining_depth_;
      return fail_peek(kRecursionLimit);
    }
    ++r.index_;
    // One flag for each open bracket, true until its first element or key is reached.
    // next_element() and next_key() use it to decide whether a comma is due.
    r.first_.push_back(true);
    return true;
  }

  // Consumes the "]" or "}" that comes next.
  bool close() {
    ++r.index_;
    r.first_.pop_back();
    ++r.remaining_depth_;
    return true;
  }

  // A number whose optional "-" has been consumed; `start` is where the
  // number text begins (at the "-" when there is one). `check_range` is off
  // for values that are only skipped.
  bool number(bool positive, std::size_t start, bool check_range, Number& out) {
    if (at_end()) return fail(kEofValue);
    const char first = cur();
    ++r.index_;
    std::uint64_t significand = 0;
    bool overflow = false;
    // A zero must stand alone before the point or exponent: "0.5" goes on, while "01" fails at the
    // 1.
    if (first == '0') {
      if (!at_end() && is_digit(cur())) return fail_peek(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (!at_end() && is_digit(cur())) {
        const auto digit = static_cast<std::uint64_t>(cur() - '0');
        // Tests before multiplying, so the sum can't wrap. With 1844674407370955161 so far, a 5
        // still fits and gives the 64-bit maximum, while a 6 overflows. From then on the digits
        // are only consumed.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        if (!overflow) significand = significand * 10 + digit;
        ++r.index_;
      }
    } else {
      return fail(kInvalidNumber);
    }
    // An integer too large for 64 bits goes on as a float, to be converted again from its text.
    bool is_float = overflow;
    if (!at_end() && cur() == '.') {
      is_float = true;
      ++r.index_;
      std::size_t digits = 0;
      while (!at_end() && is_digit(cur())) {
        ++r.index_;
        ++digits;
      }
      // A point needs at least one digit after it. "1." at the end of the text is an EOF fault,
      // and "1.x" is an invalid number at the x.
      if (digits == 0) return at_end() ? fail_peek(kEofValue) : fail_peek(kInvalidNumber);
    }
    if (!at_end() && (cur() == 'e' || cur() == 'E')) {
      is_float = true;
      ++r.index_;
      if (!at_end() && (cur() == '+' || cur() == '-')) ++r.index_;
      if (at_end()) return fail(kEofValue);
      const char d = cur();
      ++r.index_;
      if (!is_digit(d)) return fail(kInvalidNumber);
      while (!at_end() && is_digit(cur())) ++r.index_;
    }
    if (!is_float) {
      if (positive) {
        out.kind = Number::u64;
        out.u = significand;
      } else if (significand >= 1 && significand <= (std::uint64_t{1} << 63)) {
        out.kind = Number::i64;
        // Negates in unsigned arithmetic, where 2^63 is no overflow: it becomes the smallest
        // int64, which has no positive counterpart. 5 becomes -5 in the same way.
        out.i = static_cast<std::int64_t>(~significand + 1);
      } else {  // "-0" and negatives beyond 64 bits are kept as floats
        out.kind = Number::f64;
        out.d = -static_cast<double>(significand);
      }
      return true;
    }
    out.kind = Number::f64;
    // Unchecked numbers are those being skipped: the syntax has been consumed, out.d keeps its old
    // value, and the caller must not use it.
    if (!check_range) return true;
    // Converts from the text, not from `significand`, which lacks the fraction, the exponent and
    // any digits after an overflow. The slice includes the "-", which from_chars accepts.
    const std::string_view text = r.text_.substr(start, r.index_ - start);
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // from_chars reports too large and too small with the same code and leaves `value` alone, so
      // the sign of the exponent has to tell them apart: 1e400 is refused, 1e-400 becomes zero.
      if (magnitude_exponent(text) > 0) return fail(kNumberOutOfRange);
      value = positive ? 0.0 : -0.0;  // too small for a double: zero, as strtod gives
    } else if (res.ec != std::errc() || std::isinf(value)) {
      return fail(kNumberOutOfRange);
    }
    out.d = value;
    return true;
  }

  // Rough decimal exponent of a number text, enough to tell overflow from
  // underflow.
  static long magnitude_exponent(std::string_view text) {
    long exp = 0;
    const auto e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view digits = text.substr(e + 1);
      bool negative = false;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
      }
      // Capped at each step, so an exponent of any length can't overflow `exp`.
      for (const char c : digits) exp = std::min(exp * 10 + (c - '0'), 1000000L);
      if (negative) exp = -exp;
      text = text.substr(0, e);
    }
    long position = 0;  // exponent of the current digit relative to the point
    const auto point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    long int_digits = 0;
    for (const char c : integer) {
      if (is_digit(c)) ++int_digits;
    }
    // The first integer digit stands at this power of ten, and each later digit one lower. The
    // first digit that isn't zero decides: in "0.00012e5" the 1 is at -4, so the result is 5 - 4 =
    // 1, matching the value 12.
    position = int_digits - 1;
    for (const char c : text) {
      if (c == '.' || c == '-') continue;
      if (c != '0') return exp + position;
      --position;
    }
    // No digit other than zero was found, so the number is zero whatever its exponent says.
    return 0;
  }

  // A string whose opening quote has been consumed. With `out` null the
  // string is only checked for syntax (skipped values), as lenient as that
  // allows: escapes are not paired and bytes are not checked for UTF-8.
  bool string(std::string* out) {
    // Start of the run of plain bytes not yet copied. Runs are appended whole at the next quote or
    // escape, and the run restarts after each escape.
    std::size_t chunk = r.index_;
    for (;;) {
      while (!at_end()) {
        // Compared as unsigned, or the bytes of multi-byte UTF-8 characters would count as below
        // 0x20 where char is signed.
        const auto c = static_cast<unsigned char>(cur());
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++r.index_;
      }
      if (at_end()) return fail(kEofString);
      const char c = cur();
      if (out) out->append(r.text_.substr(chunk, r.index_ - chunk));
      ++r.index_;
      if (c == '"') {
        // Checked once over the whole result, so a bad byte anywhere in the string is reported at
        // the closing quote. `out` is checked from its first byte, so callers pass it in empty.
        if (out && !is_valid_utf8(*out)) return fail(kInvalidCodePoint);
        return true;
      }
      // The control character has already been consumed, which puts the fault at its own column.
      if (c != '\\') return fail(kControlCharacter);
      if (!escape(out)) return false;
      chunk = r.index_;
    }
  }

  bool hex4(std::uint32_t& out) {
    // With fewer than four bytes left the text counts as ended inside the string, even if one of
    // those bytes is no hex digit.
    if (r.text_.size() - r.index_ < 4) {
      r.index_ = r.text_.size();
      return fail(kEofString);
    }
    out = 0;
    bool ok = true;
    // Reads all four digits even after a bad one, so the fault is at the fourth byte, not at the
    // bad one. For "00e9" the sum runs 0, 0, 14, 233.
    for (int k = 0; k < 4; ++k) {
      const int v = hex_value(r.text_[r.index_ + static_cast<std::size_t>(k)]);
      if (v < 0) ok = false;
      out = out * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
    }
    r.index_ += 4;
    return ok || fail(kInvalidEscape);
  }

  // Called with the backslash consumed. An unknown escape is reported at the byte after the
  // backslash, since that byte is consumed before the switch.
  bool escape(std::string* out) {
    if (at_end()) return fail(kEofString);
    const char c = cur();
    ++r.index_;
    char plain = 0;
    switch (c) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        if (!out) return true;
        return unicode_escape(n, *out);
      }
      default:
        return fail(kInvalidEscape);
    }
    if (out) out->push_back(plain);
    return true;
  }

  // After "\uXXXX" gave n: UTF-16 surrogates must come as a proper pair.
  bool unicode_escape(std::uint32_t n, std::string& out) {
    // A low surrogate can only be the second half of a pair, and one arriving first has no
    // partner.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(kLoneSurrogate);
    // Outside the surrogate range, n is already a complete code point.
    if (n < 0xD800 || n > 0xDBFF) {
      append_utf8(out, n);
      return true;
    }
    if (at_end()) return fail(kEofString);
    // The unexpected byte is consumed first so that the fault lands on it.
    if (cur() != '\\') {
      ++r.index_;
      return fail(kEndOfHexEscape);
    }
    ++r.index_;
    if (at_end()) return fail(kEofString);
    if (cur() != 'u') {
      ++r.index_;
      return fail(kEndOfHexEscape);
    }
    ++r.index_;
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(kLoneSurrogate);
    // Each half carries 10 bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding
    // 0x10000 makes U+1F600. The range checks above keep the result between 0x10000 and 0x10FFFF.
    append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // Any value; builds it into `out` unless `out` is null. A value that is
  // not built is checked for syntax alone, or with `strict` for everything
  // building it would check (strings decoded, number ranges, duplicate keys).
  bool value(Value* out, bool strict = false) {
    if (!begin_value()) return false;
    // Taken before a "-" is consumed, because number() needs the text with its sign.
    const std::size_t start = r.index_;
    const char c = cur();
    switch (c) {
      case 'n':
        ++r.index_;
        if (!ident("ull")) return false;
        if (out) *out = nullptr;
        return true;
      case 't':
        ++r.index_;
        if (!ident("rue")) return false;
        if (out) *out = true;
        return true;
      case 'f':
        ++r.index_;
        if (!ident("alse")) return false;
        if (out) *out = false;
        return true;
      case '"': {
        ++r.index_;
        if (!out && !strict) return string(nullptr);
        // A strict check decodes into a scratch string, which brings in the surrogate and UTF-8
        // checks that string(nullptr) leaves out.
        std::string s;
        if (!out) return string(&s);
        if (!string(&s)) return false;
        *out = std::move(s);
        return true;
      }
      case '[': {
        if (!r.begin_array("a sequence")) return false;
        if (out) *out = Value::array();
        bool more = false;
        // next_element() returns false on a fault and sets `more` to false at the "]", so either
        // one ends the loop. The test of error_ after the loop tells the two apart.
        while (r.next_element(more) && more) {
          if (!out) {
            if (!value(nullptr, strict)) return false;
            continue;
          }
          Value element;
          if (!value(&element)) return false;
          out->push_back(std::move(element));
        }
        return !r.error_ && r.end_array();
      }
      case '{': {
        if (!r.begin_object("a map")) return false;
        if (out) *out = Value::object();
        // Each object has its own index, so the same key may appear in a nested object and in the
        // one around it.
        detail::KeyIndex seen;
        std::optional<std::string> key;
        const bool refuse = r.options_.duplicates == Duplicates::refuse;
        while (r.next_key(key) && key) {
          if (!out) {
            // A plain skip does no lookups at all, and neither does a strict check when duplicates
            // are allowed.
            if (strict && refuse && seen.find_or_add(*key))
              return fail("duplicate field `" + *key + "`");
            if (!value(nullptr, strict)) return false;
            continue;
          }
          // Looked up before the value is read: a duplicate's fault is at its key.
          const std::optional<std::size_t> earlier = seen.find_or_add(*key);
          // Even when repeats are allowed the lookup above is needed, since its answer tells
          // set_member() which member to overwrite.
          if (earlier && refuse) return fail("duplicate field `" + *key + "`");
          // Read in full before it is stored, so a fault inside the value leaves the object
          // without this member.
          Value member;
          if (!value(&member)) return false;
          detail::set_member(*out, earlier, std::move(*key), std::move(member));
        }
        return !r.error_ && r.end_object();
      }
      default:
        if (c == '-' || is_digit(c)) {
          const bool positive = c != '-';
          if (!positive) ++r.index_;
          Number n;
          if (!number(positive, start, out != nullptr || strict, n)) return false;
          if (out) {
            if (n.kind == Number::u64) {
              *out = n.u;
            } else if (n.kind == Number::i64) {
              *out = n.i;
            } else {
              *out = n.d;
            }
          }
          return true;
        }
        // No value starts with this byte. It hasn't been consumed, so the fault is reported at the
        // next byte.
        return fail_peek(kExpectedValue);
    }
  }

  // A number for a typed read; other values are an invalid-type fault.
  bool typed_number(std::string_view expected, Number& out) {
    // Takes the pending colon and white space first, so `start` is the first byte of the number
    // itself.
    if (!begin_value()) return false;
    const std::size_t start = r.index_;
    const char c = cur();
    if (c == '-') {
      ++r.index_;
      return number(false, start, true, out);
    }
    if (is_digit(c)) return number(true, start, true, out);
    return r.fail_invalid_type(expected);
  }

  bool fail_invalid_value(const Number& n, std::string_view expected) {
    return fail("invalid value: " + n.unexpected() + ", expected " + std::string(expected));
  }

  bool fail(const std::string& message) { return fail(std::string_view(message)); }
};

// ---- Reader ----------------------------------------------------------------------------

Reader::Reader(std::string_view text, ParseOptions options) : text_(text), options_(options) {}

// Consumes the pending colon and white space but not the value, so a second call gives the same
// answer. It judges by the first byte alone: "tru" is a boolean here and fails only when read.
// Kind::end stands for a fault as well as for the end of the text.
Reader::Kind Reader::peek() {
  ReaderAccess a{*this};
  if (!a.take_colon() || !a.skip_ws()) return Kind::end;
  switch (a.cur()) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    default:
      return (a.cur() == '-' || is_digit(a.cur())) ? Kind::number : Kind::other;
  }
}

// The three calls share one walk: this one builds the value, skip_value() checks syntax alone, and
// check_value() applies the checks of building without keeping a result.
bool Reader::read_value(Value& out) { return ReaderAccess{*this}.value(&out); }
bool Reader::skip_value() { return ReaderAccess{*this}.value(nullptr); }
bool Reader::check_value() { return ReaderAccess{*this}.value(nullptr, true); }

// `out` is set before the rest of the literal is checked, so it may have changed even when the
// call returns false.
bool Reader::read_bool(bool& out) {
  ReaderAccess a{*this};
  if (!a.begin_value()) return false;
  if (a.cur() == 't') {
    ++index_;
    out = true;
    return a.ident("rue");
  }
  if (a.cur() == 'f') {
    ++index_;
    out = false;
    return a.ident("alse");
  }
  return fail_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  ReaderAccess a{*this};
  if (!a.begin_value()) return false;
  if (a.cur() != '"') return fail_invalid_type("a string");
  ++index_;
  // string() appends, and checks the whole of `out` for UTF-8, so old content has to go first.
  // After a fault `out` may hold part of the string.
  out.clear();
  return a.string(&out);
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t min, std::uint64_t max,
                           std::string_view expected) {
  ReaderAccess a{*this};
  Number n;
  if (!a.typed_number(expected, n)) return false;
  // Refused by the way it is written, not by its value: 1.0 and 1e2 are floats here, and so are -0
  // and integers beyond 64 bits.
  if (n.kind == Number::f64)
    return a.fail("invalid type: " + n.unexpected() + ", expected " + std::string(expected));
  // An i64 is negative by construction, so it is out of range whatever `min` is.
  if (n.kind == Number::i64 || n.u < min || n.u > max) return a.fail_invalid_value(n, expected);
  out = n.u;
  return true;
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  ReaderAccess a{*this};
  Number n;
  if (!a.typed_number(expected, n)) return false;
  if (n.kind == Number::f64)
    return a.fail("invalid type: " + n.unexpected() + ", expected " + std::string(expected));
  if (n.kind == Number::u64) {
    // The comparison with the int64 maximum must come first: a larger value would turn negative in
    // the casts after it and could pass as in range.
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        static_cast<std::int64_t>(n.u) < min || static_cast<std::int64_t>(n.u) > max) {
      return a.fail_invalid_value(n, expected);
    }
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  if (n.i < min || n.i > max) return a.fail_invalid_value(n, expected);
  out = n.i;
  return true;
}

// Takes integers too, rounded to the nearest double where they need more than 53 bits:
// 9007199254740993 becomes 9007199254740992.
bool Reader::read_f64(double& out) {
  ReaderAccess a{*this};
  Number n;
  if (!a.typed_number("f64", n)) return false;
  out = n.kind == Number::u64   ? static_cast<double>(n.u)
        : n.kind == Number::i64 ? static_cast<double>(n.i)
                                : n.d;
  return true;
}

bool Reader::read_f32(float& out) {
  ReaderAccess a{*this};
  Number n;
  if (!a.typed_number("f32", n)) return false;
  if (n.kind == Number::u64) {
    // Converted straight from the integer. Going through double would round twice and could end on
    // a different float.
    out = static_cast<float>(n.u);
  } else if (n.kind == Number::i64) {
    out = static_cast<float>(n.i);
  } else if (std::fabs(n.d) >= 0x1.ffffffp127) {
    // Beyond the largest float even after rounding: infinity, as the
    // hardware conversion gives (the plain cast would be undefined here).
    constexpr float inf = std::numeric_limits<float>::infinity();
    out = n.d > 0 ? inf : -inf;
  } else {
    out = static_cast<float>(n.d);
  }
  return true;
}

// False without a fault means that something other than null comes next, and the caller can go on
// to read it. The colon and white space are consumed by then, which later reads allow for. A
// misspelled null does record a fault, so callers must check for one.
bool Reader::consume_null() {
  ReaderAccess a{*this};
  if (!a.take_colon() || !a.skip_ws() || a.cur() != 'n') return false;
  ++index_;
  return a.ident("ull");
}

bool Reader::begin_array(std::string_view expected) {
  return ReaderAccess{*this}.open('[', expected);
}

bool Reader::next_element(bool& more) {
  ReaderAccess a{*this};
  more = false;
  // With no bracket open this returns false and records no fault.
  if (error_ || first_.empty()) return false;
  if (!a.skip_ws()) return a.fail_peek(kEofList);
  // Success with `more` still false: the "]" stays in place for end_array() to consume.
  if (a.cur() == ']') return true;
  // The first element takes no comma. If one stands there, as in "[,1]", it is left for the value
  // read to refuse.
  if (first_.back()) {
    first_.back() = false;
  } else if (a.cur() == ',') {
    ++index_;
    if (!a.skip_ws()) return a.fail_peek(kEofValue);
    if (a.cur() == ']') return a.fail_peek(kTrailingComma);
  } else {
    return a.fail_peek(kExpectedListCommaOrEnd);
  }
  more = true;
  return true;
}

// Also meets arrays with more elements than the caller wanted. After one element has been read,
// "[1,]" is a trailing comma and "[1,2]" is trailing characters.
bool Reader::end_array() {
  ReaderAccess a{*this};
  if (error_ || first_.empty()) return false;
  if (!a.skip_ws()) return a.fail_peek(kEofList);
  if (a.cur() == ']') return a.close();
  if (a.cur() == ',') {
    ++index_;
    if (a.skip_ws() && a.cur() == ']') return a.fail_peek(kTrailingComma);
    return a.fail_peek(kTrailingCharacters);
  }
  return a.fail_peek(kExpectedListCommaOrEnd);
}

bool Reader::begin_object(std::string_view expected) {
  return ReaderAccess{*this}.open('{', expected);
}

bool Reader::next_key(std::optional<std::string>& key) {
  ReaderAccess a{*this};
  // An empty `key` together with true means that the "}" comes next, so a key from an earlier call
  // must not stay behind.
  key.reset();
  if (error_ || first_.empty()) return false;
  if (!a.skip_ws()) return a.fail_peek(kEofObject);
  if (a.cur() == '}') return true;
  // A comma counts only after an earlier entry. In "{,"  it falls to the quote test below and is
  // refused as a key.
  if (a.cur() == ',' && !first_.back()) {
    ++index_;
    if (!a.skip_ws()) return a.fail_peek(kEofValue);
  } else if (first_.back()) {
    first_.back() = false;
  } else {
    return a.fail_peek(kExpectedObjectCommaOrEnd);
  }
  if (a.cur() == '}') return a.fail_peek(kTrailingComma);
  if (a.cur() != '"') return a.fail_peek(kKeyMustBeString);
  ++index_;
  std::string k;
  if (!a.string(&k)) return false;
  key = std::move(k);
  // The colon is left for the next value read, so the caller can act on the key first. value()
  // uses this to report a duplicate at the key's closing quote.
  colon_pending_ = true;
  return true;
}

bool Reader::end_object() {
  ReaderAccess a{*this};
  if (error_ || first_.empty()) return false;
  if (!a.skip_ws()) return a.fail_peek(kEofObject);
  if (a.cur() == '}') return a.close();
  if (a.cur() == ',') return a.fail_peek(kTrailingComma);
  return a.fail_peek(kTrailingCharacters);
}

// Reading a value stops right behind it, so this call is what refuses "1 2", at column 3. White
// space after the value is accepted.
bool Reader::finish() {
  ReaderAccess a{*this};
  if (error_) return false;
  if (a.skip_ws()) return a.fail_peek(kTrailingCharacters);
  return true;
}

bool Reader::fail(std::string message) { return ReaderAccess{*this}.fail(message); }

// `offset` counts the bytes up to and including the one at fault, as in error_for(). An earlier
// fault still takes precedence.
bool Reader::fail_at(std::string message, std::size_t offset) {
  return ReaderAccess{*this}.fail_at(message, offset);
}

// Reads the value that is there, to name it in the message and to put the fault at its last byte.
// If that value is itself malformed, its syntax fault is reported instead. The result is false on
// every path.
bool Reader::fail_invalid_type(std::string_view expected) {
  ReaderAccess a{*this};
  if (!a.begin_value()) return false;
  const std::size_t start = index_;
  std::string found;
  const char c = a.cur();
  switch (c) {
    case 'n':
      ++index_;
      if (!a.ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++index_;
      if (!a.ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++index_;
      if (!a.ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string s;
      if (!a.string(&s)) return false;
      found = "string " + debug_quoted(s);
      break;
    }
    case '[':
      // Arrays and objects are named but not entered. The bracket isn't consumed, so the fault is
      // reported at the byte before it.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) return a.fail_peek(kExpectedValue);
      const bool positive = c != '-';
      if (!positive) ++index_;
      Number n;
      if (!a.number(positive, start, true, n)) return false;
      found = n.unexpected();
    }
  }
  return a.fail("invalid type: " + found + ", expected " + std::string(expected));
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  Reader reader(text, options);
  Value out;
  // Both calls record a fault before they return false here, so there is an error to dereference.
  // A partly built value is dropped with `out`.
  if (!reader.read_value(out) || !reader.finish()) return std::unexpected(*reader.error());
  return out;
}

}  // namespace base::json
