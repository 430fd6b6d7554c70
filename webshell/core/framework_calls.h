#pragma once

// Routes one call of a page: framework calls ("plugin:...") through the grant
// table to the framework's own commands, everything else to the launcher's
// command handler.

#include <functional>
#include <string_view>

#include "webshell/app_handle.h"
#include "webshell/core/config.h"

namespace webshell {

// What only the windowing layer can do for a framework call.
struct FrameworkHooks {
  // Starts moving the window with the pointer button that is held down.
  std::function<bool(std::string_view window)> start_dragging;
};

inline constexpr std::string_view kFrameworkVersion = "1.0.0";

// Answers `call` exactly once (now, or later through its responder).
// `page_is_local`: the calling page is one of the application's own.
void dispatch_page_call(const AppHandlePtr& app, const AppContext& context,
                        const InvokeHandler& handler, const FrameworkHooks& hooks, InvokeCall call,
                        bool page_is_local);

// The framework commands alone, for a call that passed the access check.
void handle_framework_call(const AppHandlePtr& app, const AppContext& context,
                           const FrameworkHooks& hooks, InvokeCall call);

std::string not_found_text(std::string_view command);

}  // namespace webshell
