#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock/clock.h"

namespace logs {

// Above this size launcher.log is deleted before the next line is written.
inline constexpr unsigned long long kMaxLogBytes = 2ull * 1024 * 1024;

// Where the log is: launcher.log in the logs folder.
std::filesystem::path log_file_path();

// Appends "[<unix seconds>] <text>\n" to launcher.log in the logs folder.
// Never fails towards the caller: a line that cannot be written is lost.
// The whole line goes out in one append, so lines of threads that log at the
// same moment do not mix. The text is written as one_line gives it, so no
// caller's text (a player's name, an update feed, a server's error) can start
// a line of its own. Only a regular file with no other name is written to: a
// link or a FIFO at the log's name loses the line; a log with a second hard
// link loses its name, as one above the size cap does, and a new file starts.
void log_line(std::string_view text);
void log_line(std::string_view text, const base::Clock& clock);

// `text` as it goes into one line of the log: the backslash as "\\", LF, CR
// and tab as "\n", "\r" and "\t", the other control characters of ASCII (DEL
// too) as "\xHH", the C1 controls (NEL among them), the line and paragraph
// separators U+2028/U+2029 and the bidi controls (U+202A..U+202E,
// U+2066..U+2069) as "\uHHHH", and bytes that are not UTF-8 as U+FFFD. The
// rest stays as it is, so each escape reads back as one character only.
std::string one_line(std::string_view text);

// Valid UTF-8 `text` with only its bidi controls written as "\uHHHH", so
// that no line of it shows turned around.
std::string escape_bidi_controls(std::string_view text);

}  // namespace logs
