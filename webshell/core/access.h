#pragma once

// Which framework calls a page may make. Framework calls are named
// "plugin:<plugin>|<command>"; every other name is a launcher command.

#include <expected>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "webshell/core/config.h"

namespace webshell {

bool is_framework_command(std::string_view command);

// "*" in a pattern matches any run of characters; everything else exactly.
bool label_matches(std::string_view pattern, std::string_view label);

// Allowed: the command is in the grant table, the window's label matches one
// of its patterns and (when the table asks for it) the page is one of ours.
// Refused: the Dutch text that the page's call is rejected with.
base::Result<void> check_access(const GrantTable& grants, std::string_view command,
                                std::string_view window, bool page_is_local);

}  // namespace webshell
