#pragma once

// Calls commands through a registry as the page does and waits for each
// one's answer: for the tests that pin what the page receives.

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

namespace testkit {

struct CommandAnswer {
  bool ok = false;
  std::string text;  // the reply's JSON text, or the failure's text
  base::ErrorKind kind = base::ErrorKind::other;
};

inline CommandAnswer call_command(const command::Registry& registry,
                                  const webshell::AppHandlePtr& app, std::string name,
                                  webshell::Json args = webshell::Json::object()) {
  CapturedAnswer answer;
  webshell::InvokeCall call;
  call.command = name;
  call.args = std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  EXPECT_TRUE(registry.dispatch(app, std::move(call))) << name;
  EXPECT_TRUE(eventually([&] { return answer.get().has_value(); })) << name << ": no answer";
  auto got = answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  return CommandAnswer{got.first, std::move(got.second), answer.kind()};
}

// A module's commands on a fake app with the command services registered
// (the default configuration, a client that reaches only what the test
// points it at). The test sets the services' game folder and the like.
struct CommandBench {
  explicit CommandBench(std::vector<command::CommandList> lists,
                        config::LoadedConfig loaded = {config::default_launcher_config(), ""})
      : services(std::make_shared<command::Services>(
            std::move(loaded), *http::Client::create(http::launcher_client_options()))),
        registry(*command::Registry::create(std::move(lists))) {
    app->manage(services);
  }

  CommandAnswer call(std::string name, webshell::Json args = webshell::Json::object()) const {
    return call_command(registry, app, std::move(name), std::move(args));
  }

  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<command::Services> services;
  command::Registry registry;
};

}  // namespace testkit
