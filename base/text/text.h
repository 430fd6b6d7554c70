// Text basics shared by every module: UTF-8 handling (validation, lossy
// decoding, Unicode white-space trimming, lower- and upper-casing).
//
// The operating-system error text and whole-file reads and writes live in
// base/files/files.h, which this header includes for its many users.
//
// All texts are UTF-8 in std::string / std::string_view. No function here
// throws or fails: bad input has a defined answer (invalid bytes decode
// lossily, a parser that finds no number returns none).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/files/files.h"

namespace base {

// ---- Unicode white space -------------------------------------------------

// True for code points with the Unicode White_Space property (all 25 of them:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c);

// Remove Unicode white space from both ends / the start / the end. The result
// views into `text`. Bytes that are not valid UTF-8 count as non-white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// ---- UTF-8 ---------------------------------------------------------------

// Strict UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with one
// U+FFFD (the Unicode standard's recommended practice; the same count of
// replacement characters as Rust's String::from_utf8_lossy). Valid input is
// returned unchanged.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point (no check that it is a scalar
// value: a surrogate gets its three-byte form).
void append_utf8(std::string& out, char32_t cp);

// Full Unicode lower-casing (the default, locale-independent case mapping,
// including U+0130 -> "i" + U+0307 and the final-sigma rule for U+03A3).
// Invalid UTF-8 is first replaced as by utf8_lossy.
std::string to_lower(std::string_view text);

// Full Unicode upper-casing (the default, locale-independent case mapping:
// "ß" -> "SS", U+FB01 "ﬁ" -> "FI", U+0149 -> U+02BC "N"). Invalid UTF-8 is
// first replaced as by utf8_lossy.
std::string to_upper(std::string_view text);

// Lower-cases the ASCII letters A-Z only; every other byte stays.
std::string ascii_lower(std::string_view text);

// Same length and equal when ASCII letters are compared without case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// ---- Small parsers and edits ------------------------------------------------

// At least one character, and only the ASCII digits 0-9.
bool all_digits(std::string_view text);

// Decimal digits with one optional leading "+", nothing else (no white space,
// no second sign), at most `max`. None for anything else, overflow included.
std::optional<std::uint64_t> parse_unsigned_decimal(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// `text` with every occurrence of `from` replaced by `to`, left to right and
// never inside a replacement. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The lines of a small text file (options.txt and the like) split at line
// feeds, each without a carriage return at its end. A last line without a
// line feed counts; a line feed at the very end starts no further line.
std::vector<std::string> split_lines(std::string_view text);

// The lines joined with line feeds, with one line feed at the end.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace base
