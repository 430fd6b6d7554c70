#pragma once

// How the redaction reads a word of a log: which characters make a token,
// and a word with the escapes a log may carry a token in read as the
// characters they stand for.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace logupload::detail {

inline bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_letter(char c) { return is_ascii_alnum(c) && !is_digit(c); }

// The text without leading and trailing characters that are not ASCII
// letters or digits.
std::string_view alnum_core(std::string_view s);

// Every character of `s` is an ASCII letter, a digit or one of `extra`.
bool all_of_set(std::string_view s, std::string_view extra);

std::size_t count_if_in(std::string_view s, bool (*pred)(char));

// The characters of tokens: the URL-safe set of keys, JWTs and Microsoft's
// tokens (which hold "!", "*" and "$" too), and standard Base64.
inline constexpr std::string_view kUrlSafeExtra = "-._~!*$";
inline constexpr std::string_view kBase64Extra = "+/";

bool is_token_text(std::string_view s);

// Whether `c` may stand in a token (the URL-safe and Base64 characters).
bool is_token_char(char c);

// What an invisible character (zero-width space, joiners, word joiner, byte
// order mark, soft hyphen) decodes to.
inline constexpr char kInvisible = '\x01';

// What an escaped double quote (\" of JSON text) decodes to: a quote, but not
// one that opens or closes a JSON text.
inline constexpr char kEscapedQuote = '\x02';

// A word as the token rules read it: an escape a log may carry a token in
// (%XX of an address, \uXXXX, \/, \" and \\ of JSON text, as the game writes
// "=" as \u003d; \\, \n, \r, \t, \xXX and \uXXXX, as the launcher log
// writes a backslash and control characters) stands for the character it
// encodes, and a Latin-1 letter ("á", "Ö") for its letter without the
// accent. at[i] is where the i-th character starts in the word; at.back() is
// the word's end.
struct Decoded {
  std::string chars;
  std::vector<std::size_t> at;

  // The part of the word that `piece`, a view into `chars`, came from.
  std::string_view source(std::string_view word, std::string_view piece) const {
    const auto from = static_cast<std::size_t>(piece.data() - chars.data());
    return word.substr(at[from], at[from + piece.size()] - at[from]);
  }
};

Decoded decode(std::string_view word);

// The length in bytes of the white-space character `s` starts with (ASCII
// or Unicode White_Space, UTF-8), 0 when it starts with anything else.
std::size_t white_space_at(std::string_view s);

}  // namespace logupload::detail
