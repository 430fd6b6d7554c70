/*
 * Checks how a launch description becomes the argument list for Java. Table tests take the steps
 * one at a time: heap flags from a memory size, the choice of arguments from a version record, and
 * the filling in of ${...} names. Two JSON records and sample_launch() then feed
 * build_game_arguments, first with the fields filled in and then with single fields changed to
 * reach the fallbacks and the error. A last test looks at the path of the running program.
 */
#include "launcher/src/launch/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace launch {
namespace {

using base::json::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(JvmFlags, PreTouchOnlyFromThreeThousand) {
  struct Case {
    std::uint32_t mb;
    std::size_t count;
    bool pre_touch;
  };
  // 2999 and 3000 are the two sides of the limit, so a comparison that is off by one fails here.
  // The pre-touch flag accounts for the whole difference between 17 and 18 entries.
  for (const Case c : {Case{2999, 17, false}, Case{3000, 18, true}, Case{4096, 18, true}}) {
    const auto flags = jvm_flags(c.mb);
    EXPECT_EQ(flags.size(), c.count) << c.mb;
    // Counting instead of searching also catches a flag that is listed twice.
    EXPECT_EQ(std::ranges::count(flags, "-XX:+AlwaysPreTouch"), c.pre_touch ? 1 : 0) << c.mb;
    EXPECT_EQ(flags[0], "-Xmx" + std::to_string(c.mb) + "M");
    EXPECT_EQ(flags[1], "-Xms" + std::to_string(c.mb) + "M");
    EXPECT_EQ(flags.back(), "-XX:+UseStringDeduplication");
  }
  // One list in full pins the order between the ends checked above. HotSpot refuses experimental
  // options such as G1NewSizePercent unless they are unlocked, so UnlockExperimentalVMOptions has
  // to stay, and it stands ahead of them.
  EXPECT_THAT(jvm_flags(4096),
              ElementsAre("-Xmx4096M", "-Xms4096M", "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled",
                          "-XX:MaxGCPauseMillis=40", "-XX:+UnlockExperimentalVMOptions",
                          "-XX:+DisableExplicitGC", "-XX:+AlwaysPreTouch",
                          "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40",
                          "-XX:G1HeapRegionSize=8M", "-XX:G1ReservePercent=20",
                          "-XX:G1MixedGCCountTarget=4", "-XX:InitiatingHeapOccupancyPercent=15",
                          "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32",
                          "-XX:+PerfDisableSharedMem", "-XX:+UseStringDeduplication"));
}

TEST(CollectVersionArgs, Table) {
  struct Case {
    const char* json;
    std::vector<std::string> expected;
  };
  // Input that is not an array adds nothing, and an element of the wrong kind is skipped without
  // ending the walk: ["a", 1, null, true, ["nested"], "b"] still reaches "b". An empty "features"
  // object drops its argument just as a filled one does. The "os" cases hold for the platform the
  // test runs on: a rule for linux applies, rules for osx and for arch x86 do not.
  const Case cases[] = {
      {R"("--demo")", {}},
      {"null", {}},
      {R"({"a":"b"})", {}},
      {R"(["a", 1, null, true, ["nested"], "b"])", {"a", "b"}},
      {R"([{"value":"plain"}])", {"plain"}},
      {R"([{"rules":[{"action":"allow"}],"value":["x", 2, "y"]}])", {"x", "y"}},
      {R"([{"rules":[{"action":"allow"}],"value":7}])", {}},
      {R"([{"rules":[{"action":"allow"}]}])", {}},
      // Feature-bound arguments never apply, whatever the features say.
      {R"([{"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"}])", {}},
      {R"([{"rules":[{"action":"allow","features":{}}],"value":"--demo"}])", {}},
      {R"([{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-XstartOnFirstThread"}])",
       {}},
      {R"([{"rules":[{"action":"allow","os":{"name":"linux"}}],"value":"-Dlinux"}])", {"-Dlinux"}},
      {R"([{"rules":[{"action":"allow","os":{"arch":"x86"}}],"value":"-Xss1M"}])", {}},
  };
  for (const Case& c : cases) {
    // The list starts with an entry of its own, which shows that the collector appends: "before"
    // must stay in front, also when the JSON adds nothing.
    std::vector<std::string> out = {"before"};
    collect_version_args(Value::parse(c.json), out);
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected) << c.json;
  }
}

TEST(SubstitutePlaceholders, KnownUnknownAndNone) {
  // "clientid" is known but has an empty value, which must differ from an unknown name: the first
  // is replaced by nothing, the second stays as it is written. "a" leads to the text "${b}" while
  // "b" is known as well, so a second pass over the result would show up as "B".
  const Placeholders table = {
      {"auth_player_name", "Steve"}, {"clientid", ""}, {"a", "${b}"}, {"b", "B"}};
  struct Case {
    const char* in;
    const char* out;
  };
  // In "${x${auth_player_name}}" the text from the outer "${" to the first "}" is no known name,
  // yet the inner placeholder must still be found, which gives "${xSteve}". A "${" that is never
  // closed is plain text, and so are a "$" or braces on their own.
  const Case cases[] = {
      {"--username", "--username"},
      {"${auth_player_name}", "Steve"},
      {"${auth_player_name}:${resolution_width}", "Steve:${resolution_width}"},
      {"${auth_player_name}${auth_player_name}", "SteveSteve"},
      {"${clientid}", ""},
      {"x${unknown", "x${unknown"},
      {"${x${auth_player_name}}", "${xSteve}"},
      {"$auth_player_name {auth_player_name}", "$auth_player_name {auth_player_name}"},
      // A value put in is not searched again.
      {"${a}", "${b}"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_placeholders(c.in, table), c.out) << c.in;
}

// A trimmed vanilla version record and a loader profile, as the install
// writes them.
Value vanilla_record() {
  // The conditional entries here are all expected to fall away: the two in "game" are bound to
  // features, and those in "jvm" ask for osx, windows or x86. What remains is the plain texts,
  // whose placeholders the launch fills in.
  return Value::parse(R"({
    "id": "1.21.4",
    "mainClass": "net.minecraft.client.main.Main",
    "arguments": {
      "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
               "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
               "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
               "--accessToken", "${auth_access_token}", "--clientId", "${clientid}",
               "--xuid", "${auth_xuid}", "--userType", "${user_type}",
               "--versionType", "${version_type}",
               {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
               {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
                "value": ["--width", "${resolution_width}"]}],
      "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
              {"rules": [{"action": "allow", "os": {"name": "windows"}}],
               "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
              {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
              "-Djava.library.path=${natives_directory}", "-Djna.tmpdir=${natives_directory}",
              "-Dminecraft.launcher.brand=${launcher_name}",
              "-Dminecraft.launcher.version=${launcher_version}",
              "-DlibraryDirectory=${library_directory}", "-cp", "${classpath}"]
    }
  })");
}

// The id and mainClass here must win over those of the vanilla record, and the jvm entry must
// follow the vanilla ones. The spaces around the class name in -DFabricMcEmu are part of the
// value, so the argument may be neither trimmed nor split.
Value fabric_profile() {
  return Value::parse(R"({
    "id": "fabric-loader-0.16.9-1.21.4",
    "inheritsFrom": "1.21.4",
    "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
    "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]}
  })");
}

// A complete launch from which a test changes only what it is about. Port 25565 is Minecraft's
// default, which must leave the server's address without a port, and 4096 lies above the pre-touch
// limit.
GameLaunch sample_launch() {
  GameLaunch l;
  l.ram_mb = 4096;
  l.player_name = "Steve";
  l.player_uuid = "0123456789abcdef0123456789abcdef";
  l.access_token = "ACCESS";
  l.xuid = "2535";
  // The order counts: the entries must come out in this order, joined by ":" into a single
  // argument.
  l.classpath = {"/g/libraries/a.jar", "/g/libraries/b.jar", "/g/versions/1.21.4/1.21.4.jar"};
  l.asset_index_id = "19";
  l.version_json = vanilla_record();
  l.fabric_profile = fabric_profile();
  l.game_dir = "/g";
  l.assets_dir = "/g/assets";
  l.libraries_dir = "/g/libraries";
  l.natives_dir = "/g/natives";
  l.host = "play.example.org";
  l.port = 25565;
  l.launch_token = "TOKEN";
  l.launcher_exe = "/opt/launcher/tavenmoor-launcher";
  return l;
}

TEST(BuildGameArguments, VanillaWithFabric) {
  auto args = build_game_arguments(sample_launch());
  ASSERT_TRUE(args) << args.error();
  // Taken from jvm_flags itself, as the first test already pins that list; only what follows it is
  // spelled out below.
  std::vector<std::string> expected = jvm_flags(4096);
  // Java takes what stands before the main class as its own options and hands what follows to the
  // game, so the order is part of the contract: launcher properties, the record's jvm arguments,
  // the loader's, the main class, the game's arguments and the server last. The empty text after
  // "--clientId" must be kept, or "--xuid" would be read as its value.
  const std::vector<std::string> rest = {
      "-Dtavenmoor.launchToken=TOKEN",
      "-Dtavenmoor.launcherExe=/opt/launcher/tavenmoor-launcher",
      "-Djava.library.path=/g/natives",
      "-Djna.tmpdir=/g/natives",
      "-Dminecraft.launcher.brand=tavenmoor-launcher",
      "-Dminecraft.launcher.version=0.3.39",
      "-DlibraryDirectory=/g/libraries",
      "-cp",
      "/g/libraries/a.jar:/g/libraries/b.jar:/g/versions/1.21.4/1.21.4.jar",
      "-DFabricMcEmu= net.minecraft.client.main.Main ",
      "net.fabricmc.loader.impl.launch.knot.KnotClient",
      "--username",
      "Steve",
      "--version",
      "fabric-loader-0.16.9-1.21.4",
      "--gameDir",
      "/g",
      "--assetsDir",
      "/g/assets",
      "--assetIndex",
      "19",
      "--uuid",
      "0123456789abcdef0123456789abcdef",
      "--accessToken",
      "ACCESS",
      "--clientId",
      "",
      "--xuid",
      "2535",
      "--userType",
      "msa",
      "--versionType",
      "release",
      "--quickPlayMultiplayer",
      "play.example.org"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_THAT(args->in_order(), ElementsAreArray(expected));
  EXPECT_EQ(args->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

TEST(BuildGameArguments, ServerPortAndFallbacks) {
  GameLaunch l = sample_launch();
  // A port other than 25565 must be written out behind the host.
  l.port = 25570;
  l.launcher_exe.reset();
  // "arguments" of the wrong kind counts as no arguments instead of failing the launch, and this
  // profile has no id or mainClass either, so both fallbacks are reached.
  l.fabric_profile = Value::parse(R"({"arguments": "not an object"})");
  auto args = build_game_arguments(l);
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->game.back(), "play.example.org:25570");
  EXPECT_EQ(args->game[args->game.size() - 2], "--quickPlayMultiplayer");
  EXPECT_FALSE(args->launcher_exe_property);
  // No loader main class: the record's; no loader id: "tavenmoor".
  EXPECT_EQ(args->main_class, "net.minecraft.client.main.Main");
  // Index 3 is the value behind "--version", after "--username", "Steve" and "--version" itself.
  EXPECT_EQ(args->game[3], "tavenmoor");
  const auto all = args->in_order();
  // The joined list is searched too: without a program path the property must be left out, not
  // written with an empty value.
  EXPECT_EQ(
      std::ranges::count_if(
          all, [](const std::string& a) { return a.starts_with("-Dtavenmoor.launcherExe="); }),
      0);

  // Records without "arguments" add nothing but the server.
  l.version_json = Value::parse(R"({"mainClass": "M"})");
  l.fabric_profile = Value::parse("{}");
  auto bare = build_game_arguments(l);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->version_jvm.empty());
  EXPECT_THAT(bare->game, ElementsAre("--quickPlayMultiplayer", "play.example.org:25570"));

  // A mainClass that is a number counts as missing, and the empty loader profile has none to
  // offer, so there is no class to start and the build must fail.
  l.version_json = Value::parse(R"({"mainClass": 5})");
  auto none = build_game_arguments(l);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "geen mainClass");
}

TEST(LauncherProgramPath, IsThisProgram) {
  auto exe = launcher_program_path();
  ASSERT_TRUE(exe);
  // Compares the file name alone, so the folder of the build does not matter, but renaming the
  // test binary means changing this text.
  EXPECT_EQ(exe->filename(), "launcher_launch_test");
}

}  // namespace
}  // namespace launch
