#include "base/lists/lists.h"

#include <charconv>
#include <cmath>

namespace lists {

std::string key_text(const base::json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (!value.is_number_float()) return "";
  const double number = value.get<double>();
  if (!std::isfinite(number)) return "";
  char text[64];
  std::to_chars_result written{};
  // The page writes 1.0 as "1"; so must the key, or the two would differ.
  if (number == std::trunc(number) && std::fabs(number) <= 0x1p53) {
    // + 0.0: -0 reads "0", as on the page.
    written = std::to_chars(text, text + sizeof text, number + 0.0, std::chars_format::fixed, 0);
  } else {
    written = std::to_chars(text, text + sizeof text, number);
  }
  return std::string(text, written.ptr);
}

std::string member_key_text(const base::json::Value& object, std::string_view key) {
  const base::json::Value* found = base::json::member(object, key);
  return found ? key_text(*found) : std::string();
}

}  // namespace lists
