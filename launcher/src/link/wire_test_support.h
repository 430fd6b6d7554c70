#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/src/command/command.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"

// Test helper: one call through a command table, answered as the page
// receives it (the JSON text or the failure's text, and its kind).
namespace weblink::test_support {

struct WireAnswer {
  bool ok = false;
  std::string text;
  base::ErrorKind kind = base::ErrorKind::other;
};

inline WireAnswer call_command(const command::CommandTable& table,
                               const webshell::AppHandlePtr& app, const std::string& name,
                               base::json::Value args = base::json::Value::object()) {
  testkit::CapturedAnswer answer;
  webshell::InvokeCall call;
  call.command = name;
  // A table's {} stands for a call without arguments: an empty object.
  call.args = args.is_null() ? base::json::Value::object() : std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  if (!table.dispatch(app, std::move(call))) return {false, "<onbekend commando>"};
  if (!testkit::eventually([&] { return answer.get().has_value(); })) {
    return {false, "<geen antwoord>"};
  }
  auto got = *answer.get();
  return {got.first, got.second, answer.kind()};
}

// One command's expected answer: its JSON text, or a failure's text and kind.
struct WirePin {
  std::string command;
  base::json::Value args;
  std::string expected;
  std::optional<base::ErrorKind> kind = std::nullopt;
};

// Calls each command in turn and checks its answer.
inline void expect_answers(const command::CommandTable& table, const webshell::AppHandlePtr& app,
                           const std::vector<WirePin>& pins) {
  for (const auto& pin : pins) {
    const WireAnswer got = call_command(table, app, pin.command, pin.args);
    EXPECT_EQ(got.ok, !pin.kind.has_value()) << pin.command << ": " << got.text;
    EXPECT_EQ(got.text, pin.expected) << pin.command;
    if (pin.kind) {
      EXPECT_EQ(got.kind, *pin.kind) << pin.command << ": " << base::kind_name(got.kind);
    }
  }
}

}  // namespace weblink::test_support
