#pragma once

// One command called as the page calls it: through a registry's dispatch,
// with the answer (ok, text) and its failure kind as the page receives them.
// Generic over the registry, so the kit needs nothing of the launcher.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "testing/eventually.h"
#include "testing/fake_app_handle.h"

namespace testkit {

struct CommandAnswer {
  bool ok = false;
  std::string text;  // the answer's JSON text, or the failure's text
  base::ErrorKind kind = base::ErrorKind::other;
};

// Dispatches the call; the answer arrives in the returned capture.
template <class Registry>
CapturedAnswer start_command(const Registry& registry, const std::shared_ptr<FakeAppHandle>& app,
                             std::string name, Json args = Json::object()) {
  CapturedAnswer answer;
  webshell::InvokeCall call;
  call.command = std::move(name);
  call.args = std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  EXPECT_TRUE(registry.dispatch(app, std::move(call)));
  return answer;
}

// Dispatches the call and waits for its answer.
template <class Registry>
CommandAnswer call_command(const Registry& registry, const std::shared_ptr<FakeAppHandle>& app,
                           std::string name, Json args = Json::object()) {
  const CapturedAnswer answer = start_command(registry, app, std::move(name), std::move(args));
  EXPECT_TRUE(eventually([&] { return answer.get().has_value(); }));
  const auto got = answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  return CommandAnswer{got.first, got.second, answer.kind()};
}

}  // namespace testkit
