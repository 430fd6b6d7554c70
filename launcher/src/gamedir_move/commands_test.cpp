/*
 * Sends set_game_dir through a real command table, from JSON arguments to the JSON reply, with a
 * fake app, a fake clock and a temporary environment. Launcher wires up the states that the
 * handler looks up, and its call method waits for the answer, as the move runs on another thread.
 * The test goes from refusals to one real move in the same environment, so the refusals must leave
 * the target folder unmade.
 */
#include "launcher/src/gamedir_move/commands.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/json/json.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/install/install_lock.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace gamedir_move {
namespace {

namespace fs = std::filesystem;
using testkit::CapturedAnswer;
using webshell::Json;

struct Launcher {
  testkit::TempEnv env;
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>();
  std::shared_ptr<command::Shared> shared = std::make_shared<command::Shared>(
      config::LoadedConfig{config::default_launcher_config(), env.root()},
      *http::Client::create(http::launcher_client_options()), clock,
      auth::test_support::MemoryStore());
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  command::CommandTable table = command::test_support::made_table({commands()}, clock);
  // Stands for a start that is under way. Atomic, as the test writes it while a pool thread may
  // read it.
  std::atomic<bool> starting{false};

  Launcher() {
    shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
    command::register_shared(app, shared);
    app->manage(std::make_shared<install::InstallLock>());
    auto folder = std::make_shared<GameFolderState>();
    // Captures this, so the Launcher must stay where it is while the app can still ask.
    folder->start_in_progress = [this] { return starting.load(); };
    app->manage(folder);
  }

  std::pair<bool, std::string> call(Json args) {
    CapturedAnswer answer;
    webshell::InvokeCall call;
    call.command = "set_game_dir";
    call.args = std::move(args);
    call.window = "main";
    call.respond = answer.responder();
    EXPECT_TRUE(table.dispatch(app, std::move(call)));
    // The dispatch returns before the move is done, so the answer has to be waited for.
    EXPECT_TRUE(testkit::eventually([&] { return answer.get().has_value(); }));
    EXPECT_EQ(answer.count(), 1);
    return answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  }
};

TEST(SetGameDirCommand, AnswersThroughTheCommandTable) {
  Launcher l;
  const fs::path target = l.env.root() / "spel";
  EXPECT_EQ(l.call({{"path", target.string()}}),
            std::make_pair(false, std::string("invalid args `moveFiles` for command "
                                              "`set_game_dir`: command set_game_dir missing "
                                              "required key moveFiles")));

  // With the flag up the move is refused before the target is made, which the check on the folder
  // below confirms.
  l.starting = true;
  EXPECT_EQ(l.call({{"path", target.string()}, {"moveFiles", true}}),
            std::make_pair(false, std::string("Er loopt al een start.")));
  EXPECT_FALSE(fs::exists(target));
  l.starting = false;

  auto [ok, text] = l.call({{"path", target.string()}, {"moveFiles", true}});
  ASSERT_TRUE(ok) << text;
  // A successful answer is the storage information as JSON text, not a bare path.
  const Json reply = Json::parse(text);
  EXPECT_EQ(reply["gameDir"], target.string());
  EXPECT_TRUE(reply.contains("totalMb"));
  EXPECT_TRUE(fs::exists(target / ".tavenmoor-dir"));
}

}  // namespace
}  // namespace gamedir_move
