#include "launcher/src/logupload/log_words.h"

namespace logupload::detail {

namespace {

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at the start of `s`, or -1.
long hex_value(std::string_view s, std::size_t count) {
  if (s.size() < count) return -1;
  long v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The length in bytes of the invisible character `s` starts with, else 0.
std::size_t invisible_at(std::string_view s) {
  static constexpr std::string_view kInvisibles[] = {"\u200B", "\u200C", "\u200D",
                                                     "\u2060", "\uFEFF", "\u00AD"};
  for (std::string_view w : kInvisibles) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// The ASCII letter that the Latin-1 letter `s` starts with (U+00C0 to
// U+00FF: "\xC3" and one byte more) is read as, so that a name spelled with
// an accent ("pássword") is still the name; 0 for anything else.
char folded_latin1_letter(std::string_view s) {
  static constexpr char kLetters[] =
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTsaaaaaaaceeeeiiiidnooooo\0ouuuuyty";
  static_assert(sizeof kLetters == 64 + 1);
  if (s.size() < 2 || s[0] != '\xC3') return 0;
  const auto second = static_cast<unsigned char>(s[1]);
  return second >= 0x80 && second <= 0xBF ? kLetters[second - 0x80] : 0;
}

}  // namespace

std::string_view alnum_core(std::string_view s) {
  while (!s.empty() && !is_ascii_alnum(s.front())) s.remove_prefix(1);
  while (!s.empty() && !is_ascii_alnum(s.back())) s.remove_suffix(1);
  return s;
}

bool all_of_set(std::string_view s, std::string_view extra) {
  for (char c : s) {
    if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::size_t count_if_in(std::string_view s, bool (*pred)(char)) {
  std::size_t n = 0;
  for (char c : s) n += pred(c) ? 1 : 0;
  return n;
}

bool is_token_text(std::string_view s) {
  return all_of_set(s, kUrlSafeExtra) || all_of_set(s, kBase64Extra);
}

bool is_token_char(char c) {
  return is_ascii_alnum(c) || kUrlSafeExtra.find(c) != std::string_view::npos ||
         kBase64Extra.find(c) != std::string_view::npos;
}

Decoded decode(std::string_view word) {
  Decoded d;
  d.chars.reserve(word.size());
  d.at.reserve(word.size() + 1);
  std::size_t i = 0;
  while (i < word.size()) {
    d.at.push_back(i);
    const std::string_view rest = word.substr(i);
    long code = -1;
    std::size_t length = 0;
    if (rest[0] == '%') {
      code = hex_value(rest.substr(1), 2);
      length = 3;
    } else if (rest.starts_with("\\u")) {
      code = hex_value(rest.substr(2), 4);
      length = 6;
    } else if (rest.starts_with("\\x")) {
      code = hex_value(rest.substr(2), 2);
      length = 4;
    } else if (rest.size() >= 2 && rest[0] == '\\' &&
               std::string_view("/\"\\").find(rest[1]) != std::string_view::npos) {
      code = rest[1] == '"' ? kEscapedQuote : static_cast<unsigned char>(rest[1]);
      length = 2;
    } else if (rest.size() >= 2 && rest[0] == '\\' &&
               std::string_view("nrt").find(rest[1]) != std::string_view::npos) {
      // A line break or tab the launcher log (or JSON text) wrote as an escape.
      code = '\n';
      length = 2;
    }
    if (code < 0) {
      if (const char letter = folded_latin1_letter(rest); letter != 0) {
        d.chars.push_back(letter);
        i += 2;
        continue;
      }
      // A character that shows nothing: it parts what it stands in, and a
      // name it splits is still read as one.
      if (const std::size_t invisible = invisible_at(rest); invisible > 0) {
        d.chars.push_back(kInvisible);
        i += invisible;
        continue;
      }
      d.chars.push_back(rest[0]);
      i += 1;
      continue;
    }
    // Anything beyond ASCII is no token character: a space stands in.
    d.chars.push_back(code < 0x80 ? static_cast<char>(code) : ' ');
    i += length;
  }
  d.at.push_back(word.size());
  return d;
}

std::size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  if (std::string_view(" \t\v\f\r").find(s.front()) != std::string_view::npos) return 1;
  if (static_cast<unsigned char>(s.front()) < 0xC2) return 0;
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                               "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view w : kWide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

}  // namespace logupload::detail
