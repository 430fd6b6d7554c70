#include "launcher/src/logs/logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/fake_clock.h"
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
  logs::log_line("twee\nregels", clock);
  EXPECT_EQ(read_text(log_file(env)), "[100] eerste\n[0] twee\nregels\n");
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

TEST(LogLine, FailureIsSilent) {
  TempEnv env;
  // The log's place is taken by a folder: nothing can be written, nothing thrown.
  fs::create_directories(log_file(env));
  logs::log_line("verloren");
  EXPECT_TRUE(fs::is_directory(log_file(env)));
}
