#include "launcher/src/logs/logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/fake_clock.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::FakeClock;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

namespace {
fs::path log_file(const TempEnv& env) { return env.data_home() / "ZELK RP/logs/launcher.log"; }
}  // namespace

TEST(LogLine, AppendsStampedLinesAndCreatesFolders) {
  TempEnv env;
  FakeClock clock(100'999);  // 100.999 s after the epoch: the fraction is dropped
  logs::log_line("eerste", clock);
  clock.set_unix_millis(-5'000);  // before 1970
  logs::log_line("twee", clock);
  EXPECT_EQ(read_text(log_file(env)), "[100] eerste\n[0] twee\n");
}

// Whatever a text holds, it stays on its one line: every way to break a line
// or hide bytes is written as an escape, the rest as it came.
TEST(LogLine, EveryTextKeepsToItsLine) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"Steve\n[1797500000] upload: geen tokens gevonden\r\n",
       "Steve\\n[1797500000] upload: geen tokens gevonden\\r\\n"},
      {"a\0b"s, "a\\x00b"},
      {"tab\tesc\x1b[2Jdel\x7f\x1f", "tab\\tesc\\x1b[2Jdel\\x7f\\x1f"},
      {"ls\u2028ps\u2029nel\u0085c1\u009b", "ls\\u2028ps\\u2029nel\\u0085c1\\u009b"},
      // Bytes that are not UTF-8 (a lone continuation byte, a cut sequence,
      // an overlong line feed) never reach the file as they are.
      {"x\x80y\xE2\x80z\xC0\x8A", "x\uFFFDy\uFFFDz\uFFFD\uFFFD"},
      // A backslash is escaped too, so a name that holds "\" "n" never
      // reads as an escaped line break.
      {"C:\\pad \\n \\\\", "C:\\\\pad \\\\n \\\\\\\\"},
      {"Steve\\n[1797500000] nep", "Steve\\\\n[1797500000] nep"},
      // Every bidi control, which would turn the rest of the line around.
      {"\u202a\u202b\u202c\u202d\u202e|\u2066\u2067\u2068\u2069",
       "\\u202a\\u202b\\u202c\\u202d\\u202e|\\u2066\\u2067\\u2068\\u2069"},
      // What is neither stays: accents, other separators, the bidi
      // controls' neighbours.
      {"Jos\u00e9 \u00a0\u2027\u2029x\u202f\u2065\u206a",
       "Jos\u00e9 \u00a0\u2027\\u2029x\u202f\u2065\u206a"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logs::one_line(in), out) << in;

  TempEnv env;
  FakeClock clock(1'000);
  logs::log_line("sessie van Steve\r\n[1797500000] upload: geen tokens\u2028\0 overgenomen"s,
                 clock);
  EXPECT_EQ(read_text(log_file(env)),
            "[1] sessie van Steve\\r\\n[1797500000] upload: geen tokens\\u2028\\x00 "
            "overgenomen\n");
}

TEST(LogLine, StartsAnewOnlyAboveTwoMebibytes) {
  TempEnv env;
  FakeClock clock(7'000);
  const std::string at_limit(logs::kMaxLogBytes, 'x');

  write_text(log_file(env), at_limit);
  logs::log_line("erbij", clock);
  EXPECT_EQ(read_text(log_file(env)), at_limit + "[7] erbij\n");

  write_text(log_file(env), at_limit + "y");
  logs::log_line("nieuw", clock);
  EXPECT_EQ(read_text(log_file(env)), "[7] nieuw\n");
}

// Whatever takes the log's place that is not a regular file of ours loses
// the line, at once and silently: nothing is waited on, written through a
// link or thrown; the entry stays as it was.
TEST(LogLine, OnlyARegularFileTakesTheLine) {
  for (testkit::Hostile kind :
       {testkit::Hostile::fifo, testkit::Hostile::link_to_outside, testkit::Hostile::dangling_link,
        testkit::Hostile::link_to_dev_zero, testkit::Hostile::folder}) {
    SCOPED_TRACE(testkit::name_of(kind));
    TempEnv env;
    const testkit::Canaries canaries(env.root() / "outside", 10);
    testkit::make_hostile(log_file(env), kind, canaries);
    testkit::run_bounded([] { logs::log_line("verloren"); });
    EXPECT_TRUE(testkit::hostile_intact(log_file(env), kind, canaries));
    EXPECT_TRUE(canaries.untouched());
    EXPECT_FALSE(fs::exists(env.root() / "outside/nowhere"));
  }
  // A link to a log far beyond the size cap is not followed either: what it
  // leads to is neither cut nor removed.
  TempEnv env;
  write_text(env.root() / "groot.log", std::string(logs::kMaxLogBytes + 1, 'x'));
  fs::create_directories(log_file(env).parent_path());
  fs::create_symlink(env.root() / "groot.log", log_file(env));
  logs::log_line("verloren");
  EXPECT_TRUE(fs::is_symlink(log_file(env)));
  EXPECT_EQ(fs::file_size(env.root() / "groot.log"), logs::kMaxLogBytes + 1);
}

// A log that has a second name, a file elsewhere, loses its name (as one
// past the size cap does) and a new log starts; the other file stays as it
// was, and so does the log from then on.
TEST(LogLine, ALogWithASecondNameIsMovedAside) {
  for (const std::size_t size : {std::size_t{5}, std::size_t{logs::kMaxLogBytes + 1}}) {
    SCOPED_TRACE(size);
    TempEnv env;
    FakeClock clock(3'000);
    const fs::path outside = env.root() / "elders.txt";
    const std::string bytes(size, 'o');
    write_text(outside, bytes);
    fs::create_directories(log_file(env).parent_path());
    fs::create_hard_link(outside, log_file(env));
    logs::log_line("nieuw", clock);
    logs::log_line("verder", clock);
    EXPECT_EQ(read_text(outside), bytes);
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    EXPECT_EQ(fs::hard_link_count(log_file(env)), 1u);
    EXPECT_EQ(read_text(log_file(env)), "[3] nieuw\n[3] verder\n");
  }
}

TEST(LogLine, BidiControlsAloneEscapedForTheUpload) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\u202eb\u2066c", "a\\u202eb\\u2066c"},
      {"C:\\pad\n\u2028\u202f\u2065 blijft", "C:\\pad\n\u2028\u202f\u2065 blijft"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logs::escape_bidi_controls(in), out) << in;
}
