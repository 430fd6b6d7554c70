/*
 * Checks how the launcher settings become text and come back: the exact bytes of a save, what the
 * strict reader refuses, and how a load rewrites an old file. Tests that touch the disk create a
 * TempEnv first and then look at the file under its data home; the others pass strings straight to
 * write_settings and read_settings. A load runs migration first, which marks the file with
 * "configVersion", and the reader after it, so many tests compare both the returned record and the
 * bytes left on disk.
 */
#include "launcher/src/settings_file/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "deployment.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using settings_file::Settings;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

namespace {

// Loading and saving take no path, so the tests must look in the data home of the TempEnv that is
// alive at that moment.
fs::path settings_path(const TempEnv& env) { return env.data_home() / "ZELK RP/settings.json"; }

const std::string kHost = deployment::kGameServerHost;

// Keys stand in the writer's own order, which differs from the byte order that migration writes.
// An unset perfMode is written as null, a whole float keeps its ".0", and no newline follows the
// last brace.
const std::string kDefaultFile =
    "{\n"
    "  \"ramMb\": 3072,\n"
    "  \"tier\": \"laag\",\n"
    "  \"javaPath\": \"\",\n"
    "  \"useBundledJava\": true,\n"
    "  \"closeOnLaunch\": false,\n"
    "  \"onPlay\": \"tray\",\n"
    "  \"autoUpdate\": true,\n"
    "  \"width\": 1280,\n"
    "  \"height\": 720,\n"
    "  \"fullscreen\": false,\n"
    "  \"welcomed\": false,\n"
    "  \"discordRpc\": true,\n"
    "  \"server\": \"" +
    kHost +
    ":25565\",\n"
    "  \"emoteCamera\": \"back\",\n"
    "  \"freeLook\": \"emote\",\n"
    "  \"maxCacheMb\": 1024,\n"
    "  \"emoteSpeed\": 1.0,\n"
    "  \"gameDir\": \"\",\n"
    "  \"clientDir\": \"\",\n"
    "  \"playViaOfficial\": false,\n"
    "  \"perfMode\": null,\n"
    "  \"backgroundDownload\": true,\n"
    "  \"preloadVehicles\": true,\n"
    "  \"updatedAt\": 0,\n"
    "  \"sidebarCollapsed\": false\n"
    "}";

}  // namespace

TEST(SettingsFile, DefaultsAreWrittenByteExact) {
  TempEnv env;
  ASSERT_TRUE(settings_file::save_settings_file(settings_file::default_settings()));
  EXPECT_EQ(read_text(settings_path(env)), kDefaultFile);
  // This save meets an existing file, so bytes left over or appended from the first one would show
  // up in the comparison.
  ASSERT_TRUE(settings_file::save_settings_file(settings_file::default_settings()));
  EXPECT_EQ(read_text(settings_path(env)), kDefaultFile);  // same record, same bytes
}

TEST(SettingsFile, ValuesAreEscapedAndNumbersWrittenExactly) {
  struct Case {
    float speed;
    const char* text;
  };
  // The writer must give the shortest text that still names the same 32-bit float: 1.1f widened to
  // double would come out as 1.10000002384... instead of 1.1. The last three cases mark where the
  // exponent form starts: 0.000001 stays decimal, 1.5e-7 does not, and a positive exponent gets a
  // plus sign.
  const Case speeds[] = {{0.5f, "0.5"},          {0.0f, "0.0"},       {2.0f, "2.0"},
                         {1.1f, "1.1"},          {1.5e-7f, "1.5e-7"}, {1e13f, "1e+13"},
                         {0.000001f, "0.000001"}};
  for (const auto& c : speeds) {
    Settings s;
    s.emote_speed = c.speed;
    const std::string out = settings_file::write_settings(s);
    // The line break before the key and the comma after the number make this match a whole line,
    // so an expected 0.5 cannot pass on a written 0.55.
    EXPECT_NE(out.find("\n  \"emoteSpeed\": " + std::string(c.text) + ",\n"), std::string::npos)
        << c.text;
  }

  Settings s;
  s.java_path = "C:/a\"b\\c\n\t\x01/\x7f\xc3\xa9";
  s.perf_mode = false;
  // The largest 64-bit value: a detour through double would round it up to 18446744073709551616.
  s.updated_at = 18446744073709551615ull;
  s.ram_mb = 4294967295u;
  const std::string out = settings_file::write_settings(s);
  EXPECT_NE(out.find("\"javaPath\": \"C:/a\\\"b\\\\c\\n\\t\\u0001/\x7f\xc3\xa9\",\n"),
            std::string::npos);
  EXPECT_NE(out.find("\"perfMode\": false,\n"), std::string::npos);
  EXPECT_NE(out.find("\"updatedAt\": 18446744073709551615,\n"), std::string::npos);
  EXPECT_NE(out.find("\"ramMb\": 4294967295,\n"), std::string::npos);

  auto back = settings_file::read_settings(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SettingsFile, MissingFileGivesDefaultsAndWritesNothing) {
  TempEnv env;
  EXPECT_EQ(settings_file::load_settings(), settings_file::default_settings());
  EXPECT_FALSE(fs::exists(settings_path(env)));
}

TEST(SettingsFile, MigrationCycle) {
  TempEnv env;
  Settings s;
  // The padding checks that a localhost address is still recognised with spaces around it.
  s.server = "  localhost:25565 ";
  s.ram_mb = 6144;
  ASSERT_TRUE(settings_file::save_settings_file(s));
  // A save leaves the marker out, so the next load still treats this file as an old one.
  EXPECT_EQ(read_text(settings_path(env)).find("configVersion"), std::string::npos);

  // First load: fixed up, "configVersion": 2 added, keys in byte order.
  Settings loaded = settings_file::load_settings();
  EXPECT_EQ(loaded.server, kHost + ":25565");
  EXPECT_EQ(loaded.ram_mb, 6144u);
  const std::string migrated = read_text(settings_path(env));
  EXPECT_TRUE(migrated.starts_with(
      "{\n  \"autoUpdate\": true,\n  \"backgroundDownload\": true,\n  \"clientDir\": \"\",\n"
      "  \"closeOnLaunch\": false,\n  \"configVersion\": 2,\n"))
      << migrated;
  EXPECT_TRUE(migrated.ends_with("  \"width\": 1280\n}")) << migrated;
  // The reader passes over the added "configVersion", so the migrated text gives the same record
  // as the load that wrote it.
  auto again = settings_file::read_settings(migrated);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, loaded);

  // An old file that then fails to read is still rewritten; the load gives defaults.
  write_text(settings_path(env), "{\"ramMb\": \"veel\"}");
  EXPECT_EQ(settings_file::load_settings(), settings_file::default_settings());
  // Migration works on the JSON without checking field types, so the wrong string survives next to
  // the new marker; the refusal comes from the reader afterwards.
  EXPECT_EQ(read_text(settings_path(env)), "{\n  \"configVersion\": 2,\n  \"ramMb\": \"veel\"\n}");

  // Later loads leave the file alone, even a localhost server.
  write_text(settings_path(env), "{\"configVersion\": 2, \"server\": \"localhost:25565\"}");
  EXPECT_EQ(settings_file::load_settings().server, "localhost:25565");
  // A rewrite would have come out indented, so the single-line text proves that nothing was
  // written.
  EXPECT_EQ(read_text(settings_path(env)),
            "{\"configVersion\": 2, \"server\": \"localhost:25565\"}");
}

TEST(SettingsFile, EmptyObjectAndUnknownKeysThroughMigration) {
  TempEnv env;
  write_text(settings_path(env), "{}");
  EXPECT_EQ(settings_file::load_settings(), settings_file::default_settings());
  EXPECT_EQ(read_text(settings_path(env)), "{\n  \"configVersion\": 2\n}");

  // Unknown keys survive migration, with nested keys sorted as well and 1.50 normalised to 1.5.
  write_text(settings_path(env), "{\"zz\": {\"b\": 1, \"a\": [1.50, -2]}, \"tier\": \"hoog\"}");
  EXPECT_EQ(settings_file::load_settings().tier, "hoog");
  EXPECT_EQ(read_text(settings_path(env)),
            "{\n  \"configVersion\": 2,\n  \"tier\": \"hoog\",\n  \"zz\": {\n    \"a\": [\n"
            "      1.5,\n      -2\n    ],\n    \"b\": 1\n  }\n}");
  // The next save keeps only the known keys.
  ASSERT_TRUE(settings_file::save_settings_file(settings_file::load_settings()));
  EXPECT_EQ(read_text(settings_path(env)).find("zz"), std::string::npos);
}

TEST(SettingsFile, StrictReaderRefusesWholeFile) {
  // One bad value spoils the whole file. 4294967296 is one above the 32-bit maximum, 4096e0 is
  // refused although it is a whole number, and null is no substitute for a number or a string. The
  // array has 26 elements against the 25 keys of the default file.
  const char* bad[] = {
      "{\"ramMb\": \"4096\"}",
      "{\"ramMb\": 4096.5}",
      "{\"ramMb\": -1}",
      "{\"ramMb\": 4294967296}",
      "{\"ramMb\": 4096e0}",
      "{\"ramMb\": null}",
      "{\"tier\": null}",
      "{\"welcomed\": 1}",
      "{\"tier\": \"hoog\", \"tier\": \"laag\"}",
      "{\"tier\": \"hoog\"} x",
      "\xEF\xBB\xBF{\"tier\": \"hoog\"}",
      "4",
      ("[1,\"a\",\"b\",true,false,\"tray\",true,1,1,false,false,true,\"s\",\"back\",\"emote\","
       "1,1.0,\"\",\"\",false,null,true,true,0,false,false]"),  // 26 elements
  };
  for (const char* text : bad) EXPECT_FALSE(settings_file::read_settings(text)) << text;

  // Through the loader (files already migrated): defaults, and the bad file
  // stays as it was.
  TempEnv env;
  for (const char* text : bad) {
    std::string with_version = text;
    // The marker goes right after the opening brace, giving {"configVersion": 2, "ramMb": ...}.
    // Without it the load would migrate the file and the byte comparison below would fail.
    if (with_version.starts_with("{")) with_version.insert(1, "\"configVersion\": 2, ");
    write_text(settings_path(env), with_version);
    EXPECT_EQ(settings_file::load_settings(), settings_file::default_settings()) << text;
    EXPECT_EQ(read_text(settings_path(env)), with_version);
  }
}

TEST(SettingsFile, LenientWhereAllowed) {
  auto s = settings_file::read_settings(
      " \n{\"emoteSpeed\": 2, \"perfMode\": null, \"onbekend\": [1, {\"x\": null}]}\r\n\t");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->emote_speed, 2.0f);
  EXPECT_FALSE(s->perf_mode.has_value());
  EXPECT_NE(settings_file::write_settings(*s).find("\"emoteSpeed\": 2.0,"), std::string::npos);

  // Beyond the 32-bit range: the default, never a non-finite value.
  for (const char* big : {"1e39", "-3.5e38", "1e300"}) {
    // The largest finite float is about 3.4028235e38, so all three values fall outside it, even
    // 1e300, which a double could hold. The file is still accepted; just this field goes back to
    // 1.0.
    auto r = settings_file::read_settings(std::string("{\"emoteSpeed\": ") + big + "}");
    ASSERT_TRUE(r) << big;
    EXPECT_EQ(r->emote_speed, 1.0f) << big;
  }
  auto max = settings_file::read_settings("{\"emoteSpeed\": 3.4028235e38}");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->emote_speed, 3.4028235e38f);
}

TEST(SettingsFile, ArrayFormIsReadAndNeverMigrated) {
  TempEnv env;
  // Elements are matched by position in the writer's key order, here ramMb, tier and javaPath;
  // fields past the end of the array keep their defaults.
  const std::string text = "[4096, \"hoog\", \"/usr/bin/java\"]";
  write_text(settings_path(env), text);
  Settings expected;
  expected.ram_mb = 4096;
  expected.tier = "hoog";
  expected.java_path = "/usr/bin/java";
  EXPECT_EQ(settings_file::load_settings(), expected);
  EXPECT_EQ(read_text(settings_path(env)), text);
}

// What can never be read as settings gives the defaults at once and leaves
// the settings lock free: the next save puts a real file in its place (a
// folder stays, and the save says why), and the next load reads it.
TEST(SettingsFile, UnreadableFileGivesDefaultsAndAFreeLock) {
  TempEnv env;
  const testkit::Canaries canaries(env.root() / "outside", 10);
  for (testkit::Hostile kind : testkit::kEveryUnreadable) {
    SCOPED_TRACE(testkit::name_of(kind));
    // The previous round may have left a saved file or a folder here, and remove_all clears
    // either.
    fs::remove_all(settings_path(env));
    testkit::make_hostile(settings_path(env), kind, canaries);
    Settings saved;
    saved.ram_mb = 4096;
    testkit::run_bounded([&] {
      EXPECT_EQ(settings_file::load_settings(), settings_file::default_settings());
      EXPECT_EQ(settings_file::save_settings_file(saved).has_value(),
                kind != testkit::Hostile::folder);
    });
    // 4096 shows that the save replaced the obstacle; with a folder the save failed, so the load
    // still gives the default 3072.
    EXPECT_EQ(settings_file::load_settings().ram_mb,
              kind == testkit::Hostile::folder ? 3072u : 4096u);
  }
}

TEST(SettingsFile, SaveReportsTheSystemError) {
  TempEnv env;
  fs::create_directories(settings_path(env));  // a folder stands in the way
  auto r = settings_file::save_settings_file(settings_file::default_settings());
  ASSERT_FALSE(r);
  // Just the opening is compared, because the error number depends on the platform.
  EXPECT_NE(r.error().text().find("(os error "), std::string::npos) << r.error();
}

TEST(SettingsFile, LoadsNeverSeeAHalfWrittenSave) {
  TempEnv env;
  Settings s;
  s.ram_mb = 5120;
  s.java_path = std::string(20000, 'j');  // a file large enough to be caught mid-write
  ASSERT_TRUE(settings_file::save_settings_file(s));
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    while (!stop) ASSERT_TRUE(settings_file::save_settings_file(s));
  });
  // Mismatches are counted instead of asserted inside the loop: an ASSERT would return before the
  // join, and destroying a joinable std::thread ends the program. A load that caught a cut-off
  // file would give the default 3072, so ram_mb alone reveals it.
  int wrong = 0;
  for (int i = 0; i < 300; ++i)
    if (settings_file::load_settings().ram_mb != 5120) ++wrong;
  stop = true;
  saver.join();
  EXPECT_EQ(wrong, 0);
}
