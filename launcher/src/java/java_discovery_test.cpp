#include "launcher/src/java/java_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/java/probe_cache.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gamedir::test_support::checked_game_dir;
using testkit::TempEnv;
using testkit::write_text;

namespace {

// The Java programs list_java_candidates finds with `game` as the game folder.
std::vector<std::string> candidates_with(const std::filesystem::path& game,
                                         const java::JavaSearchOptions& options) {
  const paths::GameDir checked = checked_game_dir(game);
  return java::list_java_candidates(&checked, options);
}

// A stand-in "java" that prints `text` (no line end) on standard error (or standard
// output) for "-version". Only shell built-ins: the tests clear PATH.
fs::path fake_java(const fs::path& program, const std::string& text, bool on_stdout = false) {
  write_text(program, "#!/bin/sh\nprintf '%s' '" + text + "'" + (on_stdout ? "" : " >&2") + "\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

fs::path hanging_java(const fs::path& program) {
  write_text(program, "#!/bin/sh\nexec /bin/sleep 600\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

// Discovery sees only what a test sets up: no JAVA_HOME, no PATH, no system
// folders.
struct Isolated {
  TempEnv env;
  fs::path game = env.root() / "game";
  java::JavaSearchOptions options{.system_roots = {}, .probe_time_limit = 5s};
  Isolated() {
    env.set("JAVA_HOME", std::nullopt);
    env.set("PATH", std::nullopt);
    fs::create_directories(game);
  }
  fs::path dir(const std::string& name) {
    fs::path d = env.root() / name;
    fs::create_directories(d);
    return d;
  }
};

std::vector<std::string> texts(std::initializer_list<fs::path> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(fs::canonical(p).string());
  return out;
}

}  // namespace

TEST(JavaDiscovery, VersionTextsAndTheMajorsReadFromThem) {
  Isolated t;
  struct Case {
    std::string output;
    std::optional<std::uint32_t> major;
  };
  const Case cases[] = {
      {"openjdk version \"21.0.2\" 2024-01-16", 21},
      {"java version \"1.8.0_392\"", 8},
      {"openjdk version \"25\" 2025-09-16", 25},
      {"openjdk version \"+21.0.1\" 2023-10-17", 21},
      {"openjdk version \"21", 21},  // no closing quote: up to the end
      {"openjdk version \"17-ea\"", std::nullopt},
      {"openjdk version \"26-ea\" 2026-03-17", std::nullopt},
      {"java version \"1\"", std::nullopt},
      {"java version \"1.x\"", std::nullopt},
      {"java version \"4294967296\"", std::nullopt},  // beyond 32 bits
      {"java version \"4294967295\"", 4294967295u},
      {"java version \"++21\"", std::nullopt},
      {"java version \"\"", std::nullopt},
      {"openjdk 21.0.2 2024-01-16", std::nullopt},  // no quote at all
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path program = fake_java(t.dir("case" + std::to_string(n++)) / "java", c.output);
    EXPECT_EQ(java::probe_java_major(program, 5s), c.major) << c.output;
  }
  // Only standard error counts.
  fs::path on_stdout = fake_java(t.dir("stdout") / "java", "openjdk version \"21.0.2\"", true);
  EXPECT_EQ(java::probe_java_major(on_stdout, 5s), std::nullopt);
  // A program that cannot start is no Java.
  EXPECT_EQ(java::probe_java_major(t.env.root() / "missing" / "java", 5s), std::nullopt);
}

TEST(JavaDiscovery, HangingVersionTestIsEndedAndTheSearchGoesOn) {
  Isolated t;
  fs::path stuck = hanging_java(t.dir("stuck/bin") / "java");
  fs::path good = fake_java(t.dir("good") / "java", "openjdk version \"21.0.2\"");
  t.env.set("JAVA_HOME", (t.env.root() / "stuck").string());
  t.env.set("PATH", good.parent_path().string());
  // The limit is the fixture's, long enough for the good one to answer on a
  // busy machine; the stuck one would hold the search far past the guard.
  auto started = std::chrono::steady_clock::now();
  auto found = java::find_java(checked_game_dir(t.game), 17, t.options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, testkit::kHangGuard);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, fs::canonical(good));
}

TEST(JavaDiscovery, OwnRuntimeOfTheRequiredMajorIsTakenWithoutATest) {
  Isolated t;
  // Not even a program: the own runtime is trusted as it is.
  fs::path own = java::java_program_in(java::bundled_java_dir(t.game, 21));
  write_text(own, "not a program");
  fake_java(t.dir("jdk25/bin") / "java", "openjdk version \"25\"");
  t.env.set("JAVA_HOME", (t.env.root() / "jdk25").string());

  EXPECT_EQ(java::bundled_java_dir(t.game, 21), t.game / "runtime" / "java-21");
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 21, t.options), own);
  // For another major it is only a candidate like any other (and fails).
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options),
            fs::canonical(t.env.root() / "jdk25/bin/java"));
}

TEST(JavaDiscovery, CandidateOrderAndFirstPassingCandidateWins) {
  Isolated t;
  fs::path home = fake_java(t.dir("home21/bin") / "java", "openjdk version \"21.0.2\"");
  fs::path on_path = fake_java(t.dir("path17") / "java", "openjdk version \"17.0.9\"");
  fs::path own25 = fake_java(t.dir("game/runtime/java-25/bin") / "java", "openjdk version \"25\"");
  fs::path mac =
      fake_java(t.dir("roots/a/zulu/Contents/Home/bin") / "java", "openjdk version \"11\"");
  fs::path vendor = fake_java(t.dir("roots/a/temurin/bin") / "java", "openjdk version \"17\"");
  fs::create_directories(t.env.root() / "roots/a/empty");
  // A download that was cut off is not a runtime.
  fake_java(t.dir("game/runtime/.java-25.part-x1/bin") / "java", "openjdk version \"25\"");
  t.options.system_roots = {t.env.root() / "roots/missing", t.env.root() / "roots/a"};
  t.env.set("JAVA_HOME", (t.env.root() / "home21").string());
  // The JAVA_HOME folder again, reached through PATH: listed once.
  t.env.set("PATH", on_path.parent_path().string() + ":" + home.parent_path().string());

  auto list = candidates_with(t.game, t.options);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(std::vector(list.begin(), list.begin() + 3), texts({home, on_path, own25}));
  // Within one root the file system's order holds.
  auto from_root = texts({mac, vendor});
  EXPECT_EQ(std::set(list.begin() + 3, list.end()), std::set(from_root.begin(), from_root.end()));

  // JAVA_HOME's 21 wins for 17 even though a 17 comes later; 25 needs the
  // own runtime of another major, found after JAVA_HOME and PATH.
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 17, t.options), fs::canonical(home));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), fs::canonical(own25));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 26, t.options), std::nullopt);
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 0, t.options), fs::canonical(home));
}

TEST(JavaDiscovery, EmptyOrRelativeEnvironmentFoldersAreNotSearched) {
  Isolated t;
  fs::path work = t.dir("cwd");
  fake_java(work / "java", "openjdk version \"21\"");
  fake_java(t.dir("cwd/rel/bin") / "java", "openjdk version \"21\"");
  fs::path real = fake_java(t.dir("abs") / "java", "openjdk version \"21\"");
  fs::path previous = fs::current_path();
  fs::current_path(work);
  t.env.set("PATH", ":rel/bin::" + real.parent_path().string() + ":");
  t.env.set("JAVA_HOME", "rel");
  auto list = candidates_with(t.game, t.options);
  t.env.set("JAVA_HOME", "");
  auto with_empty_home = candidates_with(t.game, t.options);
  fs::current_path(previous);
  EXPECT_EQ(list, texts({real}));
  EXPECT_EQ(with_empty_home, texts({real}));
}

// A Java that told its version is not run again while it is the same
// program: a second search probes nothing. A changed program (its bytes, or
// only its time) is asked again, and so is one that gave no version.
TEST(JavaDiscovery, AnAnswerIsKeptForTheSameProgram) {
  Isolated t;
  const fs::path runs = t.env.root() / "runs";
  const auto java_that_counts = [&](const fs::path& program, const std::string& version) {
    write_text(program,
               "#!/bin/sh\necho x >> '" + runs.string() + "'\nprintf '%s' '" + version + "' >&2\n");
    ::chmod(program.c_str(), 0755);
  };
  const auto probes = [&] {
    std::error_code ec;
    return fs::exists(runs, ec) ? testkit::read_text(runs).size() / 2 : 0;
  };
  const fs::path program = t.dir("jdk/bin") / "java";
  java_that_counts(program, "openjdk version \"21.0.2\"");
  t.env.set("JAVA_HOME", (t.env.root() / "jdk").string());
  const fs::path cache = t.env.data_home() / "ZELK RP" / java::kProbeCacheName;

  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 17, t.options), fs::canonical(program));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 21, t.options), fs::canonical(program));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), std::nullopt);
  EXPECT_EQ(probes(), 1u);
  EXPECT_TRUE(fs::is_regular_file(cache));

  // The same length, another time: a changed program.
  const auto stamp = fs::last_write_time(program);
  java_that_counts(program, "openjdk version \"25.0.2\"");
  fs::last_write_time(program, stamp + std::chrono::seconds(5));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), fs::canonical(program));
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), fs::canonical(program));
  EXPECT_EQ(probes(), 2u);

  // A kept file that is damaged or far too large only costs a probe.
  for (const std::string& bytes :
       {std::string("{\"probes\":[{\"major\":"), std::string(100 * 1024, ' ')}) {
    write_text(cache, bytes);
    EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), fs::canonical(program));
    EXPECT_EQ(java::find_java(checked_game_dir(t.game), 22, t.options), fs::canonical(program));
  }
  EXPECT_EQ(probes(), 4u);

  // No version: asked every time.
  java_that_counts(program, "no java here");
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 17, t.options), std::nullopt);
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 17, t.options), std::nullopt);
  EXPECT_EQ(probes(), 6u);
}

TEST(JavaDiscovery, NothingAnywhereFindsNothing) {
  Isolated t;
  EXPECT_TRUE(candidates_with(t.game, t.options).empty());
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 17, t.options), std::nullopt);
}

TEST(JavaDiscovery, MachinesOwnOpenJdk) {
  const fs::path jvm = "/usr/lib/jvm";
  fs::path jdk17 = jvm / "java-17-openjdk-amd64/bin/java";
  if (!fs::exists(jdk17)) GTEST_SKIP() << "no OpenJDK 17 in " << jvm;
  Isolated t;
  t.options.probe_time_limit = 10s;
  t.options.system_roots = {jvm};
  EXPECT_EQ(java::probe_java_major(jdk17, 10s), 17u);

  auto list = candidates_with(t.game, t.options);
  // The link java-1.17.0-openjdk-amd64 leads to the same program: listed once.
  EXPECT_EQ(std::count(list.begin(), list.end(), fs::canonical(jdk17).string()), 1);
  auto found = java::find_java(checked_game_dir(t.game), 17, t.options);
  ASSERT_TRUE(found);
  auto major = java::probe_java_major(*found, 10s);
  ASSERT_TRUE(major);
  EXPECT_GE(*major, 17u);
  EXPECT_EQ(java::find_java(checked_game_dir(t.game), 1000, t.options), std::nullopt);
}
