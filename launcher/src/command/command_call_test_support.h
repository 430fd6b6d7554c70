#pragma once

// One command called as the page calls it: through a command table's dispatch,
// with the answer (ok, text) and its failure kind as the page receives them;
// and a bench of a module's commands on a fake app, for the tests that pin
// what the page receives.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/http/http_client.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command.h"
#include "launcher/src/config/config.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"

namespace command::test_support {

struct CommandAnswer {
  bool ok = false;
  std::string text;  // the answer's JSON text, or the failure's text
  base::ErrorKind kind = base::ErrorKind::other;
};

// The table of `lists` for a test. A list the table refuses (a name outside
// 4 to 22 bytes, one declared twice) fails the test that asked with the
// table's own reason, thrown as std::invalid_argument, which the test
// framework reports with its text.
inline CommandTable made_table(std::vector<CommandList> lists,
                               std::shared_ptr<const base::Clock> clock) {
  auto made = CommandTable::create(std::move(lists), std::move(clock));
  if (!made) {
    throw std::invalid_argument("the command table refuses these commands: " + made.error().text());
  }
  return std::move(*made);
}

// Dispatches the call; the answer arrives in the returned capture.
inline testkit::CapturedAnswer start_command(const CommandTable& table,
                                             const webshell::AppHandlePtr& app, std::string name,
                                             Json args = Json::object()) {
  testkit::CapturedAnswer answer;
  webshell::InvokeCall call;
  call.command = name;
  call.args = std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  EXPECT_TRUE(table.dispatch(app, std::move(call))) << name;
  return answer;
}

// Dispatches the call and waits for its answer.
inline CommandAnswer call_command(const CommandTable& table, const webshell::AppHandlePtr& app,
                                  std::string name, Json args = Json::object()) {
  const testkit::CapturedAnswer answer = start_command(table, app, name, std::move(args));
  EXPECT_TRUE(testkit::eventually([&] { return answer.get().has_value(); }))
      << name << ": no answer";
  auto got = answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  return CommandAnswer{got.first, std::move(got.second), answer.kind()};
}

// A module's commands on a fake app with the shared bag registered
// (the default configuration, a client that reaches only what the test
// points it at, the bench's manual clock and credential store). The test sets the bag's game
// folder and the like.
struct CommandBench {
  explicit CommandBench(std::vector<command::CommandList> lists,
                        config::LoadedConfig loaded = {config::default_launcher_config(), ""})
      : shared(std::make_shared<command::Shared>(
            std::move(loaded), *http::Client::create(http::launcher_client_options()), clock,
            secrets)),
        table(made_table(std::move(lists), clock)) {
    command::register_shared(app, shared);
  }

  CommandAnswer call(std::string name, webshell::Json args = webshell::Json::object()) const {
    return call_command(table, app, std::move(name), std::move(args));
  }

  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>();
  // The bench's own credential store, empty at first.
  auth::test_support::MemoryStore secrets;
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Shared> shared;
  command::CommandTable table;
};

}  // namespace command::test_support
