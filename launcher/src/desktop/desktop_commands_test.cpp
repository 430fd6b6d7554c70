/*
 * Tests the desktop functions directly and, at the end, through the command list as the page calls
 * them. A temporary environment supplies the home folders and a recording opener takes the place
 * of the desktop, so folders are really made on disk but nothing opens on screen. Most tests
 * therefore check two things: what exists on disk and which addresses reached the opener.
 */
#include "launcher/src/desktop/desktop_commands.h"

#include <gtest/gtest.h>

#include "base/result/result.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/desktop/commands.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "platform/opener/opener.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the desktop: records what would have been opened.
struct RecordingOpener : platform::Opener {
  std::vector<std::string> opened;
  std::optional<std::string> fail_with;
  base::Result<void> open_uri(const std::string& uri) override {
    // Recorded before the failure is returned, so an attempt that fails still appears in the list.
    opened.push_back(uri);
    if (fail_with) return base::fail(base::ErrorKind::other, *fail_with);
    return {};
  }
};

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_opener_for_test(&opener); }
  // The opener is a member of the fixture, so the process-wide pointer must be cleared before the
  // fixture is destroyed.
  void TearDown() override { platform::set_opener_for_test(nullptr); }
  std::string uri(const fs::path& p) { return platform::file_uri(p).value(); }

  // The game folder the settings name, checked as the command's call checks it.
  static base::Result<paths::GameDir> game() {
    // Resolved anew on every call, so it sees settings a test has just saved. Being static, it can
    // be passed as a GameDirSource without an object.
    return gamedir::open_game_dir(gamedir::resolve_game_dir());
  }

  testkit::TempEnv env;
  RecordingOpener opener;
};

TEST_F(Desktop, OpenDirChoosesAndCreatesTheFolder) {
  // `standard` is the game folder when the settings name none; `data` is the launcher's own
  // folder.
  const fs::path standard = env.data_home() / ".zelk";
  const fs::path data = env.data_home() / "ZELK RP";
  // Names are matched exactly: "Screenshots" with a capital is an unknown name and, like the empty
  // one, leads to the data folder.
  const std::pair<const char*, fs::path> cases[] = {{"screenshots", standard / "screenshots"},
                                                    {"game", standard},
                                                    {"Screenshots", data},
                                                    {"", data}};
  for (auto& [which, folder] : cases) {
    auto reply = desktop::open_dir(game, which);
    ASSERT_TRUE(reply.has_value()) << which;
    EXPECT_TRUE(fs::is_directory(folder)) << which;
    EXPECT_EQ(opener.opened.back(), uri(folder)) << which;
  }
  // uri() relies on platform::file_uri, so this one address is spelled out to check the form
  // independently.
  EXPECT_EQ(opener.opened.front(), "file://" + (standard / "screenshots").string());
}

TEST_F(Desktop, OpenDirErrors) {
  // A plain file where the game folder belongs makes creating it fail, and nothing may be opened
  // after that.
  testkit::write_text(env.data_home() / ".zelk", "a file in the way");
  auto reply = desktop::open_dir(game, "screenshots");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), base::not_a_folder_error(env.data_home() / ".zelk"));
  EXPECT_TRUE(opener.opened.empty());
  opener.fail_with = "Geen programma voor deze map";
  // "data" does not touch the game folder, so the file in the way is no obstacle and the opener's
  // own error comes back unchanged.
  EXPECT_EQ(desktop::open_dir(game, "data").error().text(), "Geen programma voor deze map");
}

TEST_F(Desktop, RelativeGameFolderIsRefusedNotMadeInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. It moves to the temporary root so that a
  // wrongly made "spel" would land where the last check looks, and it is put back before the first
  // assertion that could end the test early.
  fs::current_path(env.root());
  settings_file::Settings s;
  s.client_dir = "spel";
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
  auto shown = desktop::open_dir(game, "game");
  auto logs = desktop::open_logs(game, "game");
  fs::current_path(before);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), gamedir::game_dir_refusal(gamedir::FolderProblem::relative, "spel"));
  ASSERT_FALSE(logs);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_FALSE(fs::exists(env.root() / "spel"));
}

TEST_F(Desktop, OpenLogs) {
  ASSERT_TRUE(desktop::open_logs(game, "game").has_value());
  ASSERT_TRUE(desktop::open_logs(game, "GAME").has_value());
  ASSERT_TRUE(desktop::open_logs(game, "").has_value());
  // Only the exact "game" means the game's logs; "GAME" and the empty text both give the
  // launcher's.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{uri(env.data_home() / ".zelk/logs"),
                                                     uri(env.data_home() / "ZELK RP/logs"),
                                                     uri(env.data_home() / "ZELK RP/logs")}));
  EXPECT_TRUE(fs::is_directory(env.data_home() / ".zelk/logs"));
}

TEST_F(Desktop, OpenUrlOnlyWebLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://zelk.example/help", true},
      {"http://", true},
      {"HTTPS://zelk.example", false},
      {" https://zelk.example", false},
      {"file:///etc", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"http:/x", false},
  };
  for (auto [url, ok] : cases) {
    // The opener is shared by all cases, so without this a refused address would still find the
    // previous one in the list.
    opener.opened.clear();
    auto reply = desktop::open_url(url);
    EXPECT_EQ(reply.has_value(), ok) << url;
    if (ok) {
      EXPECT_EQ(opener.opened, std::vector<std::string>{url});
    } else {
      EXPECT_EQ(reply.error().text(), "Alleen web-links");
      EXPECT_TRUE(opener.opened.empty());
    }
  }
  opener.fail_with = "mislukt";
  EXPECT_EQ(desktop::open_url("https://x").error().text(), "mislukt");
}

TEST_F(Desktop, PickFolderAnswersPathOrNull) {
  auto app = std::make_shared<testkit::FakeAppHandle>();
  std::vector<std::optional<std::string>> answers;
  auto done = [&](std::optional<std::string> r) { answers.push_back(std::move(r)); };
  // Quotes, a dollar sign and a backtick in the title must do no harm. The fake has no folder
  // picked yet, which gives the empty answer. The checks below rely on it calling `done` before
  // pick_folder returns.
  desktop::pick_folder(app, "main", "Kies een map met 'n $ en `", done);
  app->picked_folder = "/home/speler/Spellen/Zélk";
  desktop::pick_folder(app, "main", "Kies", done);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(answers[1], "/home/speler/Spellen/Zélk");
}

TEST_F(Desktop, AppInfo) {
  auth::test_support::MemoryStore store;
  // Points the search path at the temporary root, so a launcher installed on the test machine
  // cannot change the expected "none".
  env.set("PATH", env.root().string());
  config::LauncherConfig c;
  c.auth_mode = "official-launcher";
  c.azure_client_id = "VUL_IN_AZURE_CLIENT_ID";
  c.link_api_url = "   ";
  auto reply = desktop::app_info(c, settings_file::Settings{}, store);
  EXPECT_EQ(
      base::json::encode(reply, desktop::AppInfo::table()).dump(),
      R"({"authMode":"official-launcher","linkEnabled":false,"launcher":{"kind":"none","path":null,)"
      R"("downloadUrl":"https://www.minecraft.net/nl-nl/download"}})");

  c.auth_mode = "own-azure";
  c.azure_client_id = "0000-client";
  // Spaces around an address do not matter, whereas the spaces alone used above count as no
  // address and leave linking off.
  c.link_api_url = " https://zelk.example/api ";
  // The presence of this folder is enough for the official launcher to be reported as "store".
  fs::create_directories(env.data_home() / "flatpak/app/com.mojang.Minecraft");
  reply = desktop::app_info(c, settings_file::Settings{}, store);
  EXPECT_EQ(reply.auth_mode, "own-azure");
  EXPECT_TRUE(reply.link_enabled);
  EXPECT_EQ(reply.launcher.kind, "store");
}

// What the page receives, byte for byte, through the commands.
TEST_F(Desktop, CommandsReplyAsThePageReadsThem) {
  env.set("PATH", env.root().string());
  config::LoadedConfig loaded{config::default_launcher_config(), ""};
  // Set explicitly, so the expected reply does not depend on the default configuration.
  loaded.values.auth_mode = "official-launcher";
  loaded.values.link_api_url = "";
  command::test_support::CommandBench bench({desktop::commands()}, loaded);
  bench.shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
  using webshell::Json;
  // Commands without a result answer with the text "null". `kind` keeps its default in the rows
  // that succeed and is compared there too.
  const struct {
    const char* name;
    Json args;
    bool ok;
    std::string text;
    base::ErrorKind kind = base::ErrorKind::other;
  } cases[] = {
      {"app_info", Json::object(), true,
       R"({"authMode":"official-launcher","linkEnabled":false,"launcher":{"kind":"none",)"
       R"("path":null,"downloadUrl":"https://www.minecraft.net/nl-nl/download"}})"},
      {"open_url", {{"url", "https://zelk.example/"}}, true, "null"},
      {"open_url",
       {{"url", "ftp://zelk.example/"}},
       false,
       "Alleen web-links",
       base::ErrorKind::invalid},
      {"open_dir", {{"which", "game"}}, true, "null"},
      {"open_logs", {{"kind", "game"}}, true, "null"},
  };
  for (const auto& c : cases) {
    auto got = bench.call(c.name, c.args);
    EXPECT_EQ(got.ok, c.ok) << c.name;
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.kind, c.kind) << c.name;
  }
}

}  // namespace
