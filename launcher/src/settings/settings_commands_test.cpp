/*
 * Checks what reading and saving the settings return and which files they leave behind. The save
 * tests go from plain normalisation, through settings.json and its copy in the game folder, to
 * game folders that are refused or respelled; after them come the first start, the merge of client
 * values and the exact replies of both commands. Tests that touch files make a TempEnv first, so
 * that the data and game folders they use are its own. Those that change the process's working
 * folder put it back themselves.
 */
#include "launcher/src/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/game/client_properties.h"
#include "launcher/src/gamedir/choice.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings/commands.h"
#include "testing/fake_clock.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

using settings_file::Settings;
using testkit::read_text;
using testkit::write_text;
namespace fs = std::filesystem;

fs::path settings_file() { return paths::app_data_dir() / "settings.json"; }
fs::path preset_file() { return paths::app_data_dir() / "hardware-preset.json"; }

// Works on records alone, without files: each case starts from the default settings, changes what
// it is about and looks at that part of the normalised result.
TEST(SaveSettings, NormalisationTable) {
  testkit::FakeClock clock(1'734'000'000'123);
  struct Case {
    const char* name;
    // Plain function pointers are enough because the lambdas of the table capture nothing.
    void (*change)(settings_file::Settings&);
    void (*expect)(const settings_file::Settings&);
  };
  const Case cases[] = {
      {"Hoog", [](settings_file::Settings& s) { s.tier = "Hoog"; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.tier, "normaal"); }},
      {"hoog", [](settings_file::Settings& s) { s.tier = "hoog"; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.tier, "hoog"); }},
      {"empty tier", [](settings_file::Settings& s) { s.tier = ""; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.tier, "normaal"); }},
      {"laag stays", [](settings_file::Settings&) {},
       [](const settings_file::Settings& s) { EXPECT_EQ(s.tier, "laag"); }},
      {"ram 512", [](settings_file::Settings& s) { s.ram_mb = 512; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.ram_mb, 1024u); }},
      {"ram 65536", [](settings_file::Settings& s) { s.ram_mb = 65536; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.ram_mb, 32768u); }},
      {"ram 1024", [](settings_file::Settings& s) { s.ram_mb = 1024; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.ram_mb, 1024u); }},
      {"ram 32768", [](settings_file::Settings& s) { s.ram_mb = 32768; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.ram_mb, 32768u); }},
      {"stamp", [](settings_file::Settings& s) { s.updated_at = 5; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.updated_at, 1'734'000'000'123u); }},
      {"zeros kept",
       [](settings_file::Settings& s) {
         // Only ram_mb has a range in normalisation, so a zero in another number must come through
         // unchanged.
         s.width = 0;
         s.max_cache_mb = 0;
       },
       [](const settings_file::Settings& s) {
         EXPECT_EQ(s.width, 0u);
         EXPECT_EQ(s.max_cache_mb, 0u);
       }},
      {"speed kept", [](settings_file::Settings& s) { s.emote_speed = 7.5f; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.emote_speed, 7.5f); }},
      {"game folder spelled plain",
       [](settings_file::Settings& s) { s.client_dir = " /spel/x/../zelk//./ "; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.client_dir, "/spel/zelk"); }},
      {"game folder above a missing one",
       [](settings_file::Settings& s) { s.client_dir = "/home/speler/bestaat-niet/.."; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.client_dir, "/home/speler"); }},
      {"blank game folder is the standard one",
       [](settings_file::Settings& s) { s.client_dir = "  "; },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.client_dir, ""); }},
      {"speed inf",
       [](settings_file::Settings& s) { s.emote_speed = std::numeric_limits<float>::infinity(); },
       [](const settings_file::Settings& s) { EXPECT_EQ(s.emote_speed, 1.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_file::Settings s;
    c.change(s);
    c.expect(settings::normalized_for_save(s, clock));
  }
  // A clock before 1970 gives a negative time. It must be raised to 0 before the cast to unsigned,
  // or -5 would wrap to 18446744073709551611 and look newer than any real stamp.
  testkit::FakeClock before_1970(-5);
  EXPECT_EQ(settings::normalized_for_save(settings_file::Settings{}, before_1970).updated_at, 0u);
}

// The game client's properties file in the game folder the settings name.
fs::path client_properties() {
  return gamedir::resolve_game_dir() / "config/tavenmoor-client.properties";
}

// Follows one argument the whole way: decoded, normalised, stored in settings.json and then copied
// into the game folder. The unknown key "extra" must not stop it.
TEST(SaveSettings, WritesFileThenMirrorsIntoGame) {
  testkit::TempEnv env;
  testkit::FakeClock clock(1'734'000'000'123);
  // A number beyond the 32-bit float range arrives as infinity.
  auto arg = settings::settings_argument(nlohmann::ordered_json::parse(
      R"({"tier":"Hoog","ramMb":512,"fullscreen":true,"emoteSpeed":1e39,"extra":1})"));
  ASSERT_TRUE(arg.has_value()) << arg.error();
  auto reply = settings::save_settings(*arg, clock);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto stored = settings_file::read_settings(read_text(settings_file()));
  ASSERT_TRUE(stored.has_value()) << read_text(settings_file());
  EXPECT_EQ(stored->tier, "normaal");
  EXPECT_EQ(stored->ram_mb, 1024u);
  // 1e39 is not below 2^128 (about 3.4e38), so the settings reader already turned it into 1.0 and
  // normalisation had a finite number to keep.
  EXPECT_EQ(stored->emote_speed, 1.0f);
  EXPECT_EQ(stored->updated_at, 1'734'000'000'123u);
  const std::string props = read_text(client_properties());
  // The game gets the normalised record: 512 was raised to 1024 before either file was written,
  // and the stamp below is the one in settings.json.
  EXPECT_NE(props.find("game.memory-mb=1024\n"), std::string::npos);
  EXPECT_NE(props.find("settings.updated-at=1734000000123\n"), std::string::npos);
  EXPECT_EQ(read_text(gamedir::resolve_game_dir() / "options.txt"), "fullscreen:true\n");
}

TEST(SaveSettings, WrongTypeIsAnArgumentErrorAndWritesNothing) {
  testkit::TempEnv env;
  write_text(settings_file(), "{}");
  auto arg = settings::settings_argument(nlohmann::ordered_json::parse(R"({"ramMb":"4096"})"));
  ASSERT_FALSE(arg.has_value());
  // Only a part of the message is compared, so the reader may word the rest differently.
  EXPECT_NE(arg.error().text().find("invalid type"), std::string::npos) << arg.error();
  EXPECT_EQ(read_text(settings_file()), "{}");
  // The array form is accepted in key order.
  auto array = settings::settings_argument(nlohmann::ordered_json::parse(R"([4096,"hoog"])"));
  // The first two fields of Settings::table() are ramMb and tier, so the two elements land there;
  // fields without an element keep their defaults.
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->ram_mb, 4096u);
  EXPECT_EQ(array->tier, "hoog");
}

TEST(SaveSettings, FailedSettingsWriteLeavesGameFolderAlone) {
  testkit::TempEnv env;
  // A folder with something in it at the path of settings.json cannot be replaced by a file, so
  // the atomic write must fail. The load before it cannot read a folder either and gives the
  // defaults, whose blank client_dir equals the one being saved; no folder is judged and the write
  // is what fails.
  fs::create_directories(settings_file() / "in-the-way");
  write_text(gamedir::resolve_game_dir() / "options.txt", "fullscreen:false\n");
  settings_file::Settings s;
  s.fullscreen = true;
  auto reply = settings::save_settings(s, base::system_clock());
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().text().find("(os error"), std::string::npos) << reply.error();
  // The game folder is opened only after settings.json was written, so a failed write may leave no
  // trace there.
  EXPECT_FALSE(fs::exists(client_properties()));
  EXPECT_EQ(read_text(gamedir::resolve_game_dir() / "options.txt"), "fullscreen:false\n");
}

TEST(SaveSettings, MirrorFailureIsTheReplyButSettingsStayWritten) {
  testkit::TempEnv env;
  // The byte 0xff never occurs in valid UTF-8. It makes the step into the game folder fail, while
  // settings.json can still be written.
  write_text(client_properties(), "bad \xff\n");
  settings_file::Settings s;
  s.ram_mb = 4096;
  auto reply = settings::save_settings(s, base::system_clock());
  ASSERT_FALSE(reply.has_value());
  // The launcher's file is written before the game's copy and is not rolled back, so the new 4096
  // stands although the reply is an error.
  EXPECT_EQ(settings_file::read_settings(read_text(settings_file()))->ram_mb, 4096u);
}

// A game folder named anew is judged before anything is stored: an unfit one
// is refused with the sentence of a choice, and neither the settings nor
// the folder change.
TEST(SaveSettings, AnUnfitGameFolderIsNotStored) {
  struct Case {
    const char* name;
    // Takes the environment because the folders to refuse lie inside it, and each case has a new
    // one.
    std::function<std::string(const testkit::TempEnv&)> client_dir;
    std::string_view refusal;  // "{home}" stands for the home folder
  };
  constexpr std::string_view kHome =
      "Kies niet je thuismap ({home}), maar een map alleen voor het spel, bijvoorbeeld "
      "{home}/Spellen/.zelk.";
  const Case cases[] = {
      {"home", [](const testkit::TempEnv& e) { return e.home().string(); }, kHome},
      {"the official launcher's",
       [](const testkit::TempEnv& e) { return (e.home() / ".minecraft").string(); },
       gamedir::kMinecraftFolderText},
      {"the temporary folder", [](const testkit::TempEnv& e) { return e.tmp_dir().string(); },
       gamedir::kTemporaryFolderText},
      {"relative", [](const testkit::TempEnv&) { return std::string("Spellen/zelk"); },
       gamedir::kRelativeFolderText},
      {"the working folder through /proc, here the home folder",
       [](const testkit::TempEnv& e) {
         // With the working folder set to the home folder, /proc/self/cwd leads to the home folder
         // and must get the same refusal as its plain spelling.
         fs::current_path(e.home());
         return std::string("/proc/self/cwd");
       },
       kHome},
  };
  // Taken before the first case moves the process, so that each case can return to it.
  const fs::path working_folder = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempEnv env;
    write_text(settings_file(), R"({"configVersion": 2, "ramMb": 2048})");
    // Taken after settings.json was written, so the comparison below sees only what the save did.
    // The file carries configVersion 2 because save_settings loads it first, and a migration
    // written back by that load would show up as a change.
    const auto before = testkit::snapshot_tree(env.root());
    settings_file::Settings s;
    s.client_dir = c.client_dir(env);
    s.fullscreen = true;
    auto reply = settings::save_settings(s, base::system_clock());
    // Done before the checks: a failed ASSERT leaves the test at once, and the process would stay
    // in a folder of this case's TempEnv.
    fs::current_path(working_folder);
    ASSERT_FALSE(reply);
    std::string refusal(c.refusal);
    // kHome names the home folder twice, so the search repeats until no "{home}" is left; 6 is the
    // length of that marker.
    for (auto at = refusal.find("{home}"); at != std::string::npos; at = refusal.find("{home}"))
      refusal.replace(at, 6, env.home().string());
    EXPECT_EQ(reply.error().text(), refusal);
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::invalid);
    // An empty text means no difference. It covers the whole tree, so it also catches a game
    // folder created or filled before the refusal.
    EXPECT_EQ(testkit::tree_changes(before, testkit::snapshot_tree(env.root())), "");
  }
}

// A /proc spelling names another folder in every process that reads it: the
// folder it names now is stored.
TEST(SaveSettings, AProcSpellingIsStoredAsTheFolderItNames) {
  testkit::TempEnv env;
  const fs::path working_folder = fs::current_path();
  fs::create_directories(env.home() / "Spellen/zelk");
  // /proc/self/cwd is a link to the process's working folder, so this decides what the spelling
  // below stands for.
  fs::current_path(env.home() / "Spellen/zelk");
  settings_file::Settings s;
  s.client_dir = "/proc/self/cwd";
  auto reply = settings::save_settings(s, base::system_clock());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(settings_file::read_settings(read_text(settings_file()))->client_dir,
            (env.home() / "Spellen/zelk").string());
  // Also when the settings held that spelling already (set by hand).
  write_text(settings_file(), R"({"configVersion": 2, "clientDir": "/proc/self/cwd"})");
  // The stored and the new spelling are now equal, so the comparison in save_settings finds no
  // change; only its separate test for paths within /proc sends the folder to be judged again. The
  // record s still holds the /proc spelling, as save_settings works on a copy.
  reply = settings::save_settings(s, base::system_clock());
  fs::current_path(working_folder);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(settings_file::read_settings(read_text(settings_file()))->client_dir,
            (env.home() / "Spellen/zelk").string());
  // The copy for the game must go to the folder that was found, not only be named in
  // settings.json.
  EXPECT_TRUE(fs::exists(env.home() / "Spellen/zelk/config/tavenmoor-client.properties"));
}

// One fixed machine, so the tests don't depend on the hardware they run on. Its proposed memory is
// 6144 MB, which differs from the default of 3072 and shows where a value came from.
hardware::HardwarePreset hoog() {
  return hardware::preset_for(17'105'829'888, 8, {"NVIDIA GeForce RTX 3060", 12288});
}

TEST(GetSettings, FirstStartWritesPresetAndSeedsSettings) {
  testkit::TempEnv env;
  int detections = 0;
  auto detect = [&] {
    ++detections;
    return hoog();
  };
  auto reply = settings::get_settings(detect);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(detections, 1);
  EXPECT_EQ(read_text(preset_file()), hardware::write_hardware_preset(hoog()));
  auto stored = settings_file::read_settings(read_text(settings_file()));
  ASSERT_TRUE(stored.has_value());
  // The first start takes only the memory from the detected hardware; the tier is set to "laag"
  // whatever the machine.
  EXPECT_EQ(stored->tier, "laag");
  EXPECT_EQ(stored->ram_mb, 6144u);
  EXPECT_EQ(reply->ram_mb, 6144u);
  EXPECT_EQ(reply->tier, "laag");
  // Afterwards the preset file marks the detection as done.
  ASSERT_TRUE(settings::get_settings(detect).has_value());
  // The count is still 1: the second call finds hardware-preset.json and skips both the detection
  // and the seeding.
  EXPECT_EQ(detections, 1);
}

TEST(GetSettings, PresetPresentSettingsMissingWritesNothing) {
  testkit::TempEnv env;
  // This is not JSON on purpose. get_settings only asks whether the file exists and never reads
  // it, so any content counts as a finished first start.
  write_text(preset_file(), "anything");
  auto reply = settings::get_settings([] { return hoog(); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(fs::exists(settings_file()));
  // 3072 is the default; 6144 here would mean that the detection had run.
  EXPECT_EQ(reply->ram_mb, 3072u);
  EXPECT_EQ(reply->tier, "laag");
}

TEST(GetSettings, PresetMissingSettingsPresentKeepsSettings) {
  testkit::TempEnv env;
  settings_file::Settings s;
  // 5000 is neither the default 3072 nor the detected 6144, so only the stored file can be its
  // source.
  s.ram_mb = 5000;
  s.tier = "hoog";
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  auto reply = settings::get_settings([] { return hoog(); });
  // The missing preset is still written, but an existing settings.json is never seeded over.
  EXPECT_TRUE(fs::exists(preset_file()));
  EXPECT_EQ(reply->ram_mb, 5000u);
  EXPECT_EQ(reply->tier, "hoog");
}

TEST(GetSettings, ClientValuesMergedIntoReplyOnly) {
  testkit::TempEnv env;
  write_text(preset_file(), "{}");
  settings_file::Settings s;
  s.updated_at = 100;
  s.emote_speed = 1.1f;
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  // The stamp equals the one in settings.json. That is enough for the client's values to count:
  // its 6000 replaces the stored 3072 in the reply.
  write_text(client_properties(), "settings.updated-at=100\ngame.memory-mb=6000\n");
  auto reply = settings::get_settings([] { return hoog(); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->ram_mb, 6000u);
  EXPECT_EQ(reply->updated_at, 100u);
  // settings.json keeps its own values (settings_file::load_settings may rewrite its form).
  EXPECT_EQ(settings_file::read_settings(read_text(settings_file())).value(), s);
}

// What the page receives, byte for byte.
TEST(SettingsCommands, RepliesAsThePageReadsThem) {
  testkit::TempEnv env;
  write_text(preset_file(), "{}");
  settings_file::Settings s;
  s.updated_at = 100;
  s.emote_speed = 1.1f;
  // Set by hand because the default address depends on the deployment, and the expected text below
  // must not.
  s.server = "play.example:25565";
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  command::test_support::CommandBench bench({settings::commands()});
  // The bench's shared state gets the same game folder the settings functions use by themselves.
  bench.shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };

  // All keys stand in the order of Settings::table(), without spaces, unlike the pretty form of
  // the file. An unset perfMode is written as null, and the float 1.1 must appear as 1.1, not with
  // the digits a wider type would show.
  const std::string stored =
      R"({"ramMb":3072,"tier":"laag","javaPath":"","useBundledJava":true,"closeOnLaunch":false,)"
      R"("onPlay":"tray","autoUpdate":true,"width":1280,"height":720,"fullscreen":false,)"
      R"("welcomed":false,"discordRpc":true,"server":"play.example:25565","emoteCamera":"back",)"
      R"("freeLook":"emote","maxCacheMb":1024,"emoteSpeed":1.1,"gameDir":"","clientDir":"",)"
      R"("playViaOfficial":false,"perfMode":null,"backgroundDownload":true,)"
      R"("preloadVehicles":true,"updatedAt":100,"sidebarCollapsed":false})";
  auto got = bench.call("get_settings");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.text, stored);

  // The page sends back the record it received, so a reply must be accepted as an argument. A
  // command without a result answers with the JSON text null.
  got = bench.call("save_settings", {{"settings", webshell::Json::parse(stored)}});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.text, "null");
}

}  // namespace
