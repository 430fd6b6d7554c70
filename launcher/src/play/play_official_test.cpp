// Playing through the official Minecraft Launcher: a stand-in launcher
// program and the profiles files of both editions in the test's HOME.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/src/official/official_profiles.h"
#include "launcher/src/play/fake_game_test_support.h"
#include "launcher/src/play/play_flow.h"

namespace play {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testkit::eventually;
using testkit::read_text;
using testkit::write_text;
using namespace test_support;

// Runs the play call in official mode against profiles files that each row lays out in the test's
// home, then checks the result, the files written, the progress labels and whether the launcher
// ran. Instead of a launcher, a small script leaves a marker file, so its existence shows that the
// program was started. The rows share one fixture: each one first clears what the previous row
// left, and a row that opened the launcher waits for the running flag to drop before the next
// begins.
const std::string kOtherProfiles =
    R"({"profiles":{"mine":{"name":"Mijn profiel","type":"custom"}},"settings":{},"version":3})";

class PlayOfficial : public FakeGame {
 protected:
  void SetUp() override {
    FakeGame::SetUp();
    official_mode();
    write_script(launcher, "echo started >> \"$HOME/launcher-started\"\n");
  }
  // Both paths are set while the fixture is constructed, before SetUp runs, so SetUp can already
  // write the script to the launcher path.
  fs::path launcher = env.root() / "bin/minecraft-launcher";
  fs::path started = env.home() / "launcher-started";
};

TEST_F(PlayOfficial, WritesTheProfileAndOpensTheLauncher) {
  const fs::path classic = *official::profiles_file();
  const fs::path store = *official::store_profiles_file();
  const fs::path flatpak = env.root() / "flatpak";
  struct Row {
    std::string name;
    bool classic_exists, store_exists, store_installed, launcher_found;
    std::uint32_t width;
    std::vector<fs::path> written;
  };
  // The order in `written` counts, because the result is compared element by element: with both
  // editions present the Store's file comes first. The widths sit around the limit for a
  // resolution entry: 854 and 320 get one, 319 does not.
  const std::vector<Row> rows = {
      {"only the classic launcher", true, false, false, true, 854, {classic}},
      {"both editions, the Store's first", true, true, false, true, 320, {store, classic}},
      {"neither file, Store edition installed", false, false, true, true, 854, {store}},
      {"neither file nor launcher: classic file created, nothing opened",
       false,
       false,
       false,
       false,
       319,
       {classic}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(env.home() / ".minecraft");
    fs::remove_all(env.home() / ".var");
    fs::remove_all(flatpak);
    fs::remove(started);
    if (row.classic_exists) write_text(classic, kOtherProfiles);
    if (row.store_exists) write_text(store, kOtherProfiles);
    // The Store edition counts as installed through its app folder under a flatpak root, even
    // though it has no profiles file yet.
    if (row.store_installed) fs::create_directories(flatpak / "app/com.mojang.Minecraft");
    change_settings([&](settings_file::Settings& s) {
      s.width = row.width;
      s.height = 480;
      ++s.updated_at;  // a save: newer than what the last start mirrored into the game
    });
    auto flow = make_env();
    if (row.launcher_found) flow.official_places.programs = {launcher};
    flow.official_places.flatpak_roots = {flatpak};
    // Payloads add up over the rows. This count is used below to cut the earlier rows' labels,
    // which relies on one label per progress payload.
    const auto events_before = app->payloads("install-progress").size();

    auto result = play(flow, job);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::vector<std::string> written;
    for (const auto& f : row.written) written.push_back(f.string());
    EXPECT_THAT(result->profile_files, ElementsAreArray(written));
    EXPECT_EQ(result->mode, "official-launcher");
    ASSERT_TRUE(result->launcher.has_value());
    // The launcher value is filled in even when none was found; the kind "none" then tells the two
    // cases apart.
    EXPECT_EQ(result->launcher->kind, row.launcher_found ? "exe" : "none");

    for (const auto& file : row.written) {
      auto profiles = Value::parse(read_text(file));
      const auto& ours = profiles["profiles"]["tavenmoor"];
      EXPECT_EQ(ours["lastVersionId"], kFabricId);
      EXPECT_EQ(ours["gameDir"], game_dir.string());
      EXPECT_EQ(ours.contains("resolution"), row.width >= 320);
      if (row.classic_exists) {
        EXPECT_EQ(profiles["profiles"]["mine"]["name"], "Mijn profiel");
      }
      // The loader version beside it, for that launcher to find.
      const fs::path version = file.parent_path() / "versions" / kFabricId;
      EXPECT_EQ(Value::parse(read_text(version / (kFabricId + ".json")))["mainClass"], "Probe");
      EXPECT_TRUE(fs::exists(version / (kFabricId + ".jar")));
      // The jar beside the version JSON must exist but be empty.
      EXPECT_EQ(fs::file_size(version / (kFabricId + ".jar")), 0u);
    }
    // When one file is expected, the other edition's file must not have been created along the
    // way.
    if (row.written.size() == 1) {
      EXPECT_FALSE(fs::exists(row.written[0] == classic ? store : classic));
    }

    // Nothing of the game itself is installed in this mode.
    EXPECT_FALSE(fs::exists(game_dir / "versions" / kVersion));
    EXPECT_TRUE(fs::exists(game_dir / "mods/zelk-core.jar"));
    auto seen = labels();
    seen.erase(seen.begin(), seen.begin() + static_cast<long>(events_before));
    EXPECT_EQ(seen.back(), row.launcher_found ? "Minecraft Launcher openen"
                                              : "Minecraft Launcher niet gevonden");
    if (row.launcher_found) {
      // The script runs as its own process, so its marker may appear after play has returned;
      // hence the polling.
      EXPECT_TRUE(eventually([&] { return fs::exists(started); }, std::chrono::seconds(30)));
      // The watcher looks for the game, gives up and brings the launcher back.
      EXPECT_TRUE(
          eventually([this] { return !shared.game.running.load(); }, std::chrono::seconds(30)));
    } else {
      EXPECT_FALSE(fs::exists(started));
      EXPECT_FALSE(shared.game.running.load());
    }
  }
}

}  // namespace
}  // namespace play
