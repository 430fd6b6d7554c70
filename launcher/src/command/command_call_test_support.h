#pragma once

// One command called as the page calls it: through a command table's dispatch,
// with the answer (ok, text) and its failure kind as the page receives them;
// and a bench of a module's commands on a fake app, for the tests that pin
// what the page receives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/http/http_client.h"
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
// points it at, the bench's manual clock). The test sets the bag's game
// folder and the like.
struct CommandBench {
  explicit CommandBench(std::vector<command::CommandList> lists,
                        config::LoadedConfig loaded = {config::default_launcher_config(), ""})
      : shared(std::make_shared<command::Shared>(
            std::move(loaded), *http::Client::create(http::launcher_client_options()), clock)),
        table(*command::CommandTable::create(std::move(lists), clock)) {
    command::register_shared(app, shared);
  }

  CommandAnswer call(std::string name, webshell::Json args = webshell::Json::object()) const {
    return call_command(table, app, std::move(name), std::move(args));
  }

  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>();
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<command::Shared> shared;
  command::CommandTable table;
};

}  // namespace command::test_support
