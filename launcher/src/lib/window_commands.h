#pragma once

// The window commands of the page: the splash hand-over signals, bringing
// the launcher back, and restarting it.

#include <expected>
#include <string>

#include "base/result/result.h"
#include "webshell/app_handle.h"

namespace lib {

// Each sets its flag; whichever of the two comes second reveals the main window.
base::Result<webshell::Json> splash_done(const webshell::AppHandlePtr& app);
base::Result<webshell::Json> main_ready(const webshell::AppHandlePtr& app);
// Brings the main window back from hidden or compact.
base::Result<webshell::Json> show_launcher(const webshell::AppHandlePtr& app);
// Replaces the process with a fresh start; returns only when that failed.
base::Result<webshell::Json> restart_app(const webshell::AppHandlePtr& app);

}  // namespace lib
