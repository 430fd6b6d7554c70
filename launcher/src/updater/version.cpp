#include "launcher/src/updater/version.h"

#include <algorithm>
#include <charconv>

namespace updater {

std::vector<std::uint64_t> parse_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (numbers.size() < 3) {
    std::size_t end = text.find_first_of(".-+", start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint64_t value = 0;
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
      if (ec != std::errc() || ptr != part.data() + part.size()) value = 0;
    }
    numbers.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  // std::vector's ordering is exactly the rule: first difference decides,
  // a proper prefix is smaller.
  return parse_version(offered) > parse_version(current);
}

}  // namespace updater
