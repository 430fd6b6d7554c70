#pragma once

#include <string>
#include <string_view>

#include "base/clock/clock.h"

namespace logs {

// Above this size launcher.log is deleted before the next line is written.
inline constexpr unsigned long long kMaxLogBytes = 2ull * 1024 * 1024;

// Appends "[<unix seconds>] <text>\n" to launcher.log in the logs folder.
// Never fails towards the caller: a line that cannot be written is lost.
// The whole line goes out in one append, so lines of threads that log at the
// same moment do not mix. The text is written as one_line gives it, so no
// caller's text (a player's name, an update feed, a server's error) can start
// a line of its own. Only a regular file with no other name is written to: a
// link, a FIFO or a second hard link at the log's name loses the line.
void log_line(std::string_view text);
void log_line(std::string_view text, const base::Clock& clock);

// `text` as it goes into one line of the log: LF, CR and tab as "\n", "\r"
// and "\t", the other control characters of ASCII (DEL too) as "\xHH", the
// C1 controls (NEL among them) and the line and paragraph separators
// U+2028/U+2029 as "\uHHHH", and bytes that are not UTF-8 as U+FFFD. The
// rest, the backslash too, stays as it is.
std::string one_line(std::string_view text);

}  // namespace logs
