#pragma once

// The command handler: every call of the page arrives here by name and is
// answered exactly once, either right away (inline commands) or from a task
// of the async runtime.

#include <string_view>
#include <vector>

#include "webshell/app_handle.h"

namespace lib {

// True when `call.command` is one of ours (the call is then answered, now or
// later); false otherwise, and the framework answers "Command <name> not found".
bool handle_invoke(const webshell::AppHandlePtr& app, webshell::InvokeCall call);

struct CommandInfo {
  std::string_view name;
  bool inline_command = false;
};
// The commands this program answers.
std::vector<CommandInfo> command_table();

// The command surface (names, typed arguments, inline or task, and the event
// names) that the page's command and event maps are checked against.
webshell::Json command_surface();

}  // namespace lib
