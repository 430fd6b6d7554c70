#pragma once

// The page's sign-in and account commands: start_state, ms_status,
// current_profile, logout, accounts_list, accounts_set_active and
// accounts_remove. browser_login needs the application's sign-in window and
// is declared by the composition root.

#include "launcher/src/command/command.h"

namespace signin {

command::CommandList commands();

}  // namespace signin
