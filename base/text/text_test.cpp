/*
 * Pins down, byte for byte, what the string helpers in `base` return for trimming, UTF-8 checking
 * and repair, case mapping, number parsing, replacing and line splitting. Larger tests loop over a
 * table of inputs and expected results, while the smaller ones call the helper directly. Because
 * the checks are EXPECT and not ASSERT, a failing row doesn't stop the rows after it, and the
 * streamed input tells which row failed. The tests share nothing but one constant, so they can run
 * in any order. Non-ASCII text is spelled as hex escapes, which keeps the exact bytes visible.
 */
#include "base/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Trim, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x85abc" would be read as one oversized escape, not as the byte 85 and then "abc".
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\rabc\r\n", "abc"},
      {"\xC2\x85"
       "abc\xC2\xA0",
       "abc"},  // U+0085, U+00A0
      {"\xE3\x80\x80"
       "a b\xE2\x80\xA8\xE2\x80\xA9",
       "a b"},  // U+3000, U+2028, U+2029
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9Fx",
       "x"},  // U+1680 U+2000 U+200A U+202F U+205F
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},  // U+200B is no white space
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},  // an invalid byte stays and stops the trim
  };
  for (const auto& c : cases) EXPECT_EQ(base::trim(c.in), c.out) << c.in;
  EXPECT_EQ(base::trim_start("  a  "), "a  ");
  EXPECT_EQ(base::trim_end("  a  "), "  a");
}

TEST(Utf8, ValidatesStrictly) {
  EXPECT_TRUE(base::is_valid_utf8(""));
  EXPECT_TRUE(base::is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_TRUE(base::is_valid_utf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(base::is_valid_utf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(base::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(base::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // E2 announces three bytes and only two are there, while the 80 in the next check is a
  // continuation byte with no lead byte before it.
  EXPECT_FALSE(base::is_valid_utf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(base::is_valid_utf8("\x80"));
}

TEST(Utf8, LossyDecodingGivesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kFffd;
  // A replacement covers the longest run that could still begin a valid sequence. F0 90 80 is such
  // a run, so it gives one mark and the "W" after it survives. ED allows only 80..9F next, so in
  // ED A0 80 the run ends after ED, and A0 and 80 then count singly: three marks.
  const Case cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"Hello\xF0\x90\x80World", "Hello" + r + "World"},  // truncated 4-byte form: one
      {"\xC0\x80", r + r},                                // C0 never starts a sequence
      {"\xE0\x80\x80", r + r + r},                        // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},                        // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                // above U+10FFFF
      {"\xE1\x80\x41", r + "A"},
      {"\xF1\x80\x80", r},  // cut at the end
      {"\xFF\xFE", r + r},
      // The Unicode standard's example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::utf8_lossy(c.in), c.out) << c.in;
}

TEST(Lower, FullUnicodeLowerCasing) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Capital sigma depends on its neighbours: it becomes ς when a cased letter comes before it and
  // none follows, with case-ignorable characters skipped in the search. In "ΑΣ'Β" the apostrophe
  // is skipped and Β is found, giving σ; in "ΑΣ. Β" the space ends the search, giving ς. Results
  // can also change length: İ takes two bytes, its lower case three.
  const Case cases[] = {
      {"NVIDIA GeForce RTX 3060", "nvidia geforce rtx 3060"},
      {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + U+0307
      {"\xC7\x84", "\xC7\x86"},                                  // Ǆ -> ǆ
      {"\xE2\x84\xA6\xE2\x84\xAA", "\xCF\x89k"},                 // Ohm, Kelvin signs
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                      // ΣΑ: σ at the start
      {"\xCE\xA3", "\xCF\x83"},                                      // lone Σ
      {"\xCE\x91\xCE\xA3. \xCE\x92", "\xCE\xB1\xCF\x82. \xCE\xB2"},  // ΑΣ. Β: word-final
      {"\xCE\x91\xCE\xA3'\xCE\x92", "\xCE\xB1\xCF\x83'\xCE\xB2"},    // ' is case-ignorable
      {"D:\\Spellen\\.ZELK", "d:\\spellen\\.zelk"},
      {"a\xFF"
       "B",
       "a" + kFffd + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::to_lower(c.in), c.out) << c.in;
}

TEST(Upper, FullUnicodeUpperCasing) {
  // Hides the constant of the same name at the top of the file; both hold the same bytes.
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // One character may become several, so the output can't be sized from the input: ΐ grows from
  // two bytes to six. Upper-casing doesn't undo lower-casing either, since the Ohm sign lowers to
  // the ordinary ω but is left alone here.
  const Case cases[] = {
      {"zelk rp 1.20", "ZELK RP 1.20"},
      {"\xC3\xA9 \xC3\xBC", "\xC3\x89 \xC3\x9C"},        // é ü
      {"\xC3\x9F", "SS"},                                // ß
      {"\xEF\xAC\x81sh", "FISH"},                        // U+FB01 ﬁ
      {"\xC5\x89", "\xCA\xBCN"},                         // ŉ -> ʼN
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},          // ΐ -> Ι + two combining marks
      {"\xC7\x86\xC7\x85", "\xC7\x84\xC7\x84"},          // ǆ and ǅ -> Ǆ
      {"\xC3\xBF", "\xC5\xB8"},                          // ÿ -> Ÿ, outside Latin-1
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},          // Deseret
      {"\xE2\x84\xA6\xC2\xB5", "\xE2\x84\xA6\xCE\x9C"},  // Ohm stays, micro -> Μ
      {"a\xFF", "A" + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(base::to_upper(c.in), c.out) << c.in;
}

TEST(Ascii, LowerAndCaseInsensitiveEquality) {
  // Only A to Z change; the two bytes of É pass through, which is also why É and é compare as
  // different below.
  EXPECT_EQ(base::ascii_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
  EXPECT_TRUE(base::equals_ignore_ascii_case("Play.Example:25565", "play.example:25565"));
  EXPECT_FALSE(base::equals_ignore_ascii_case("a ", "a"));
  EXPECT_FALSE(base::equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(Parse, UnsignedDecimalWithOptionalPlus) {
  struct Case {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // The limit is inclusive and applies to the value, not the digit count, so "0065535" fits 65535.
  // 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits, so overflow has to be caught
  // while the digits are being read. An optional keeps a parsed 0 apart from a refusal.
  const Case cases[] = {
      {"0", 65535, 0},
      {"+8080", 65535, 8080},
      {"65535", 65535, 65535},
      {"0065535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"18446744073709551615", kAll, kAll},
      {"18446744073709551616", kAll, std::nullopt},
      {"99999999999999999999", kAll, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967295u, std::nullopt},
      {"", kAll, std::nullopt},
      {"+", kAll, std::nullopt},
      {"++1", kAll, std::nullopt},
      {"-1", kAll, std::nullopt},
      {" 1", kAll, std::nullopt},
      {"1 ", kAll, std::nullopt},
      {"1a", kAll, std::nullopt},
      {"0x10", kAll, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::parse_unsigned_decimal(c.text, c.max), c.value) << c.text;
}

TEST(Edit, ReplaceAll) {
  EXPECT_EQ(base::replace_all("a {dest} and {dest}", "{dest}", "/x"), "a /x and /x");
  // The three original letters give two each, six in all; searching the inserted text again would
  // find a new "a" every time and never end.
  EXPECT_EQ(base::replace_all("aaa", "a", "aa"), "aaaaaa");  // never inside a replacement
  // An empty pattern matches nothing, although an empty string could be found at every position.
  EXPECT_EQ(base::replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(base::replace_all("", "a", "b"), "");
  EXPECT_EQ(base::replace_all("C:\\Users\\me", "\\Users\\", "\\<u>\\"), "C:\\<u>\\me");
}

TEST(Text, LinesSplitAtLineFeedsWithoutTheirCarriageReturns) {
  struct Case {
    std::string_view text;
    std::vector<std::string> lines;
  };
  // A line feed ends a line and doesn't open another, so "a\n" is one line and "\n" is one empty
  // line. A carriage return is dropped at the end of a line, even a last line with no line feed,
  // but kept in the middle of one.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\rb\r", {"a\rb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::split_lines(c.text), c.lines) << c.text;
  }
  // Every line gets a line feed, the last one too, so splitting this result gives the same three
  // lines back.
  EXPECT_EQ(base::join_lines({"a", "", "b"}), "a\n\nb\n");
  EXPECT_EQ(base::join_lines({}), "");
}

}  // namespace
