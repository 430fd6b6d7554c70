#include "launcher/src/game/own_games.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "base/json/json.h"
#include "launcher/src/game/game_processes.h"
#include "launcher/src/launch/argument_file.h"
#include "launcher/src/paths/paths.h"
#include "platform/process/process.h"
#include "testing/eventually.h"
#include "testing/fake_game_process.h"
#include "testing/temp_env.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using testkit::eventually;

fs::path record() { return paths::app_data_dir() / kOwnGamesRecordName; }

std::vector<pid_t> pids(const std::vector<OwnGame>& games) {
  std::vector<pid_t> out;
  for (const auto& g : games) out.push_back(g.pid);
  return out;
}

// A game is known by its process for as long as that process is there: the
// record, the owner's alone, keeps its folder and argument file across runs
// of the launcher; an ended one is known as ended until it is collected, and
// forgotten once it is gone, or once its id names another process.
TEST(OwnGames, KnownByTheirProcessUntilTheyAreGone) {
  testkit::TempEnv env;
  const testkit::FakeGameProcess first(env.root() / "een", std::vector<std::string>{});
  const testkit::FakeGameProcess second(env.root() / "twee", std::vector<std::string>{});
  ASSERT_TRUE(first.started() && second.started());
  auto ended = platform::Child::start({.program = "/bin/true"});
  ASSERT_TRUE(ended);
  ASSERT_TRUE(eventually([&] {
    auto info = platform::read_process(ended->pid());
    return info && info->zombie;
  }));

  note_own_game(first.pid(), env.root() / "spel", env.root() / "run/args/game.args");
  note_own_game(second.pid(), env.root() / "ander spel", std::nullopt);
  note_own_game(ended->pid(), env.root() / "spel", std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(record().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto games = own_games();
  ASSERT_EQ(pids(games), (std::vector<pid_t>{first.pid(), second.pid(), ended->pid()}));
  EXPECT_EQ(games[0].game_dir, env.root() / "spel");
  EXPECT_EQ(games[0].argument_file, env.root() / "run/args/game.args");
  EXPECT_FALSE(games[0].ended);
  EXPECT_FALSE(games[1].argument_file);
  EXPECT_TRUE(games[2].ended);
  EXPECT_TRUE(own_game_running());

  // Collected, the ended one is gone; the second is forgotten once it ended.
  ASSERT_TRUE(ended->wait());
  forget_own_game(second.pid());
  EXPECT_EQ(pids(own_games()), std::vector<pid_t>{first.pid()});

  // The same id with another start time is another process: never the game.
  auto text = testkit::read_text(record());
  const std::string start = std::to_string(platform::read_process_stat(first.pid())->start_ticks);
  const auto at = text.find("\"start\":" + start);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 8 + start.size(), "\"start\":" + std::to_string(std::stoull(start) + 1));
  testkit::write_text(record(), text);
  EXPECT_TRUE(own_games().empty());
  EXPECT_FALSE(own_game_running());
}

// A record of another boot names processes of another life of the machine;
// one that is unreadable names none. Either way a new game is noted anew.
TEST(OwnGames, ARecordOfAnotherBootOrUnreadableNamesNone) {
  testkit::TempEnv env;
  const testkit::FakeGameProcess game(env.root() / "een", std::vector<std::string>{});
  ASSERT_TRUE(game.started());
  const std::string start = std::to_string(platform::read_process_stat(game.pid())->start_ticks);
  const std::string entry =
      R"({"pid":)" + std::to_string(game.pid()) + R"(,"start":)" + start + R"(,"gameDir":"/spel"})";
  for (const std::string& text : {R"({"boot":"een-andere-start","games":[)" + entry + "]}",
                                  std::string("{"), R"({"games":[)" + entry + "]}"}) {
    SCOPED_TRACE(text);
    testkit::write_text(record(), text);
    EXPECT_TRUE(own_games().empty());
  }
  testkit::write_text(record(),
                      R"({"boot":")" + *platform::boot_id() + R"(","games":[)" + entry + "]}");
  EXPECT_EQ(pids(own_games()), std::vector<pid_t>{game.pid()});
}

// The launcher's own game counts as a game of its folder, however little
// its command line shows and however the folder is spelled, and once only
// when its command line names the folder too; an ended one or one of another
// folder does not.
TEST(CountGameProcesses, TheLaunchersOwnGamesCountForTheirFolder) {
  testkit::TempEnv env;
  const fs::path folder = env.root() / "Spel Map";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, env.root() / "via link");
  const testkit::FakeGameProcess hidden(env.root() / "een", std::vector<std::string>{"@args"});
  const testkit::FakeGameProcess shown(env.root() / "twee", folder);
  ASSERT_TRUE(hidden.started() && shown.started());
  ASSERT_TRUE(eventually([&] { return count_game_processes(folder, {}) == 1; }));

  const OwnGame own_hidden{hidden.pid(), 0, folder, std::nullopt, false};
  const OwnGame own_shown{shown.pid(), 0, env.root() / "via link/", std::nullopt, false};
  EXPECT_EQ(count_game_processes(folder, {own_hidden}), 2u);
  EXPECT_EQ(count_game_processes(folder, {own_hidden, own_shown}), 2u);
  EXPECT_EQ(count_game_processes(env.root() / "via link", {own_hidden}), 2u);
  OwnGame ended = own_hidden;
  ended.ended = true;
  EXPECT_EQ(count_game_processes(folder, {ended}), 1u);
  OwnGame elsewhere = own_hidden;
  elsewhere.game_dir = env.root() / "ander";
  EXPECT_EQ(count_game_processes(folder, {elsewhere}), 1u);

  // From the record, as the commands count.
  note_own_game(hidden.pid(), folder, std::nullopt);
  EXPECT_EQ(count_game_processes(folder), 2u);
}

}  // namespace
}  // namespace game
