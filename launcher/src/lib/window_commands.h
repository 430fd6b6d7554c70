#pragma once

// The window commands of the page: the splash hand-over signals, bringing
// the launcher back, and restarting it.

#include <cstdint>
#include <expected>
#include <string>

#include "base/result/result.h"
#include "webshell/app_handle.h"

namespace lib {

// Each sets its flag; whichever of the two comes second reveals the main
// window. `page_load` is the load of the calling window's page (see
// webshell::InvokeCall): a page loaded again after it was lost gets the
// game state it missed, and once the launcher has been revealed its signal
// no longer shows or focuses a window that the player or a game put away.
base::Result<void> splash_done(const webshell::AppHandlePtr& app, std::uint32_t page_load = 1);
base::Result<void> main_ready(const webshell::AppHandlePtr& app, std::uint32_t page_load = 1);
// Brings the main window back from hidden or compact.
base::Result<void> show_launcher(const webshell::AppHandlePtr& app);
// Replaces the process with a fresh start; returns only when that failed.
base::Result<void> restart_app(const webshell::AppHandlePtr& app);

}  // namespace lib
