#pragma once

// Line edits of the game's small text files (options.txt, Iris's settings).

#include <string>
#include <string_view>
#include <vector>

namespace modrinth {

// The lines of `text` split at line feeds, each without a carriage return at
// its end. A last line without a line feed counts; a line feed at the very
// end starts no further line.
std::vector<std::string> split_lines(std::string_view text);

// The lines joined with line feeds, with one line feed at the end.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace modrinth
