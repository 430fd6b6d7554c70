#include "launcher/src/updater/version.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <optional>

#include "base/text/text.h"

namespace updater {
namespace {

struct Reading {
  std::vector<std::uint64_t> numbers;
  // The text after a "-" that ends the third number, up to the first "+";
  // none when the numbers end otherwise or the text after "-" is empty.
  std::optional<std::string_view> pre_release;
};

Reading read_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Reading reading;
  std::size_t start = 0;
  while (reading.numbers.size() < 3) {
    std::size_t end = text.find_first_of(".-+", start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint64_t value = 0;
    if (base::all_digits(part)) {
      auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
      if (ec != std::errc() || ptr != part.data() + part.size()) value = 0;
    }
    reading.numbers.push_back(value);
    if (end == std::string_view::npos) break;
    if (reading.numbers.size() == 3 && text[end] == '-') {
      std::string_view rest = text.substr(end + 1);
      rest = rest.substr(0, rest.find('+'));
      if (!rest.empty()) reading.pre_release = rest;
    }
    start = end + 1;
  }
  return reading;
}

// One dot-separated part of a pre-release: digits-only parts compare as
// numbers of any length and rank below the others, which compare as bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_number = base::all_digits(a);
  bool b_number = base::all_digits(b);
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a_number) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  while (true) {
    std::size_t a_end = a.find('.');
    std::size_t b_end = b.find('.');
    if (auto order = compare_identifier(a.substr(0, a_end), b.substr(0, b_end)); order != 0) {
      return order;
    }
    // More parts rank higher once the shared ones are equal.
    if (a_end == std::string_view::npos || b_end == std::string_view::npos) {
      return (a_end != std::string_view::npos) <=> (b_end != std::string_view::npos);
    }
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
  return read_version(text).numbers;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  Reading a = read_version(offered);
  Reading b = read_version(current);
  // std::vector's ordering is the number rule: first difference decides, a
  // proper prefix is smaller.
  if (a.numbers != b.numbers) return a.numbers > b.numbers;
  if (!a.pre_release || !b.pre_release) return !a.pre_release && b.pre_release;
  return compare_pre_release(*a.pre_release, *b.pre_release) > 0;
}

}  // namespace updater
