#pragma once

#include <string_view>

#include "base/clock/clock.h"

namespace logs {

// Above this size launcher.log is deleted before the next line is written.
inline constexpr unsigned long long kMaxLogBytes = 2ull * 1024 * 1024;

// Appends "[<unix seconds>] <text>\n" to launcher.log in the logs folder.
// Never fails towards the caller: a line that cannot be written is lost.
// The whole line goes out in one append, so lines of threads that log at the
// same moment do not mix.
void log_line(std::string_view text);
void log_line(std::string_view text, const base::Clock& clock);

}  // namespace logs
