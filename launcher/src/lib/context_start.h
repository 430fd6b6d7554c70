#pragma once

// The smallest start that shows the launcher: the tray with "Openen" and
// "Afsluiten", and the splash-to-main hand-over on the pages' two signals.
// The full start-up sequence takes its place; until then the program runs on
// this.

#include "webshell/app_handle.h"

namespace tavenmoor_launcher_lib {

// Answers `splash_done` and `main_ready` (null); when both have come, shows
// and focuses "main" and closes "splash". Every other command: not handled.
webshell::InvokeHandler basic_invoke_handler();

// Creates the tray; a failure is written to the error stream and the program runs on.
void basic_setup(const webshell::AppHandlePtr& app);

// Shows and focuses "main", closes "splash".
void reveal_main(const webshell::AppHandlePtr& app);

}  // namespace tavenmoor_launcher_lib
