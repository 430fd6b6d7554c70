/*
 * Decodes, checks, trims and changes the case of UTF-8 text, and adds a few byte-wise helpers for
 * digits, replacement and lines. Trimming, validation, lossy decoding and casing all step through
 * the text with decode_at, which reports a character or an invalid stretch together with the bytes
 * it took, so callers advance by that size. Casing looks each code point up in the included tables
 * by binary search and writes the result back through append_utf8. The tables must therefore stay
 * sorted and free of overlaps.
 */
#include "base/text/text.h"

#include <algorithm>
#include <vector>

namespace base {
namespace {

// Maps first, first + stride and so on up to last by adding delta; code points between the steps
// map to themselves. With first 0x100, stride 2 and delta 1, 0x100 becomes 0x101 and 0x101 stays.
struct CaseRun {
  char32_t first;
  char32_t last;
  int delta;
  int stride;
};
// One code point that upper-cases to as many as three; unused places hold 0, which to_upper skips.
struct SpecialUpper {
  char32_t cp;
  char32_t upper[3];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/text/case_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;
// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t cp;       // kInvalid for a maximal invalid subpart
  std::size_t size;  // bytes taken (at least 1)
};

// Decodes one character at `i`. An invalid sequence yields kInvalid and the
// length of its maximal subpart: the longest prefix that could still have
// begun a valid sequence (at least one byte).
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  // Bounds for the next byte. The lead byte may narrow them for the second byte only; the loop
  // then widens them again.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so these fall
  // through to the invalid case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // F0 90 begins at U+10000, the first code point that needs four bytes, and F4 8F ends at
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + n >= s.size()) return {kInvalid, n};
    const auto b = static_cast<unsigned char>(s[i + n]);
    // The offending byte is not counted, so it is decoded afresh: E2 82 41 gives an invalid part
    // of two bytes and then "A".
    if (b < lo || b > hi) return {kInvalid, n};
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++n;
  }
  return {cp, n};
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  // Finds the first range that does not end before cp; cp is inside exactly when that range also
  // starts at or before it.
  auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                             [](const CodeRange& r, char32_t c) { return r.last < c; });
  return it != std::end(table) && it->first <= cp;
}

template <std::size_t N>
char32_t map_by_runs(const CaseRun (&runs)[N], char32_t cp) {
  auto it = std::lower_bound(std::begin(runs), std::end(runs), cp,
                             [](const CaseRun& r, char32_t c) { return r.last < c; });
  if (it == std::end(runs) || it->first > cp) return cp;
  if ((cp - it->first) % static_cast<char32_t>(it->stride) != 0) return cp;
  // Goes through int because delta can be negative.
  return static_cast<char32_t>(static_cast<int>(cp) + it->delta);
}

char32_t simple_lower(char32_t cp) { return map_by_runs(kLowerRuns, cp); }

// Final_Sigma: a cased letter before (ignoring case-ignorable ones) and none
// after.
bool sigma_is_final(const std::vector<char32_t>& cps, std::size_t i) {
  auto cased_next = [&](auto begin, auto end) {
    for (auto it = begin; it != end; ++it) {
      // Comes before the cased test, so a character in both tables is skipped rather than taken as
      // a letter.
      if (in_ranges(kCaseIgnorable, *it)) continue;
      return in_ranges(kCased, *it);
    }
    return false;
  };
  const auto at = cps.begin() + static_cast<std::ptrdiff_t>(i);
  // A reverse iterator made from `at` starts at the character before it, so the sigma itself is
  // left out on both sides. A sigma standing alone has no cased letter before it and is not final.
  return cased_next(std::make_reverse_iterator(at), cps.rend()) && !cased_next(at + 1, cps.end());
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The size of cp picks one to four bytes, with the top bits in the lead byte and six in each
// following one: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.cp == kInvalid || !is_unicode_white_space(d.cp)) break;
    i += d.size;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  // The scan runs forward over the whole text because decode_at cannot step backwards; text of
  // white space alone leaves this at 0 and gives an empty view.
  std::size_t end = 0;  // just past the last character that is not white space
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.size;
    if (d.cp == kInvalid || !is_unicode_white_space(d.cp)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.cp == kInvalid) return false;
    i += d.size;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes and may stand for a single bad one, so the output can outgrow
  // the input; the extra room is only a head start.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.cp == kInvalid) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  // Decoded in full first, since the sigma rule looks at characters on both sides.
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    cps.push_back(d.cp == kInvalid ? kReplacement : d.cp);
    i += d.size;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0x130) {  // capital I with dot above: "i" + combining dot above
      out.push_back('i');
      append_utf8(out, 0x307);
    } else if (cp == 0x3A3) {
      append_utf8(out, sigma_is_final(cps, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.size;
    const char32_t cp = d.cp == kInvalid ? kReplacement : d.cp;
    // The special mappings go first, because a run can only turn one code point into one other.
    auto special = std::lower_bound(std::begin(kSpecialUpper), std::end(kSpecialUpper), cp,
                                    [](const SpecialUpper& s, char32_t c) { return s.cp < c; });
    if (special != std::end(kSpecialUpper) && special->cp == cp) {
      for (char32_t u : special->upper) {
        if (u != 0) append_utf8(out, u);
      }
    } else {
      append_utf8(out, map_by_runs(kUpperRuns, cp));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters lie outside A to Z, so UTF-8 text stays intact.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  // Only one sign is taken off: "+" alone is then empty and "++1" fails at its second plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at the same position forever, as pos would not move on.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos)).append(to);
    // The search resumes in the source text after the match, so replacing "a" with "aa" in "aba"
    // gives "aabaa" and ends.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // Without a line feed, lf is npos and substr takes the rest as the last line.
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    // Takes off one carriage return at most; one inside the line stays.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// An empty list gives an empty string, without a line feed. Joining what split_lines returned
// gives plain line feeds, so carriage returns at line ends are not restored.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace base
