#include "base/text/text.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempEnv;
using testing_support::write_text;

const std::string kFffd = "\xEF\xBF\xBD";

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Trim, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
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
  EXPECT_FALSE(base::is_valid_utf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(base::is_valid_utf8("\x80"));
}

TEST(Utf8, LossyDecodingGivesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kFffd;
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

TEST(Ascii, LowerAndCaseInsensitiveEquality) {
  EXPECT_EQ(base::ascii_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
  EXPECT_TRUE(base::equals_ignore_ascii_case("Play.Example:25565", "play.example:25565"));
  EXPECT_FALSE(base::equals_ignore_ascii_case("a ", "a"));
  EXPECT_FALSE(base::equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(OsError, MessageAndCode) {
  EXPECT_EQ(base::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(base::os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(base::io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
  EXPECT_EQ(base::io_error_text(std::error_code()), "");
}

TEST(Files, ReadFileAndItsErrors) {
  TempEnv env;
  const fs::path file = env.root() / "a.bin";
  write_text(file, std::string("x\0y", 3));
  EXPECT_EQ(base::read_file(file).value(), std::string("x\0y", 3));
  EXPECT_EQ(base::read_file(env.root() / "missing").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(base::read_file(env.root()).error(), "Is a directory (os error 21)");
}

TEST(Files, AtomicWriteCreatesAndReplacesWithoutLeftovers) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  ASSERT_TRUE(base::write_file_atomic(file, "{\n  \"a\": 1\n}").has_value());
  EXPECT_EQ(read_text(file), "{\n  \"a\": 1\n}");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(base::write_file_atomic(file, "new").has_value());
  EXPECT_EQ(read_text(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"settings.json"});
}

TEST(Files, AtomicWriteThroughSymlinkReplacesTheTarget) {
  TempEnv env;
  const fs::path target = env.root() / "real.json";
  const fs::path link = env.root() / "link.json";
  write_text(target, "old");
  fs::create_symlink(target, link);
  ASSERT_TRUE(base::write_file_atomic(link, "new").has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "new");
}

TEST(Files, AtomicWriteFailureKeepsOldContentAndLeavesNoTempFile) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const fs::path file = dir / "keep.json";
  write_text(file, "precious");

  // A file size limit makes the write itself fail half-way (EFBIG).
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = base::write_file_atomic(file, "much longer than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(read_text(file), "precious");
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"keep.json"});

  // The rename fails when a folder stands at the path: it stays, no temp file.
  fs::create_directories(dir / "taken" / "inner");
  const auto onto_folder = base::write_file_atomic(dir / "taken", "x");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"keep.json", "taken"}));

  EXPECT_EQ(base::write_file_atomic(env.root() / "no-such-dir" / "f", "x").error(),
            "No such file or directory (os error 2)");
}

TEST(Files, InPlaceWriteTruncates) {
  TempEnv env;
  const fs::path file = env.root() / "f.txt";
  write_text(file, "a much longer old content");
  ASSERT_TRUE(base::write_file_in_place(file, "short").has_value());
  EXPECT_EQ(read_text(file), "short");
  EXPECT_EQ(base::write_file_in_place(env.root() / "none" / "f", "x").error(),
            "No such file or directory (os error 2)");
}

}  // namespace
