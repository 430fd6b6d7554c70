#pragma once

// The window commands of the page: the splash hand-over signals, bringing
// the launcher back, and restarting it.

#include <expected>
#include <string>

#include "webshell/app_handle.h"

namespace lib {

// Each sets its flag; whichever of the two comes second reveals the main window.
std::expected<webshell::Json, std::string> splash_done(const webshell::AppHandlePtr& app);
std::expected<webshell::Json, std::string> main_ready(const webshell::AppHandlePtr& app);
// Brings the main window back from hidden or compact.
std::expected<webshell::Json, std::string> show_launcher(const webshell::AppHandlePtr& app);
// Replaces the process with a fresh start; returns only when that failed.
std::expected<webshell::Json, std::string> restart_app(const webshell::AppHandlePtr& app);

}  // namespace lib
