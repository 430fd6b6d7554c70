/*
 * Splits text into lines and joins them again; a round trip turns CRLF into LF and closes a last
 * open line.
 */
#include "launcher/src/modrinth/mods/text_lines.h"

namespace modrinth {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a further line feed the rest must become empty: npos + 1 wraps to 0 and the loop
    // would never end.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace modrinth
