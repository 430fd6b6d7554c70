#pragma once

// Reading a page call's named arguments by key. Every failure is one text:
// "invalid args `<key>` for command `<command>`: <detail>".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app_handle.h"

namespace command {

using Json = webshell::Json;

class CallArgs {
 public:
  explicit CallArgs(const webshell::InvokeCall& call) : call_(call) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  // Absent or null: none.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  // Any JSON value, null included (a missing key is still an error).
  std::expected<Json, std::string> any(std::string_view key) const;
  // Any JSON value, null included; none when the key is absent.
  std::expected<std::optional<Json>, std::string> optional_any(std::string_view key) const;
  // An object of our own types: `read` turns the value into T or gives the
  // reader's text.
  template <class T>
  std::expected<T, std::string> record(
      std::string_view key,
      const std::function<std::expected<T, std::string>(const Json&)>& read) const {
    auto value = any(key);
    if (!value) return std::unexpected(value.error());
    auto out = read(*value);
    if (!out) return std::unexpected(fail(key, out.error()));
    return out;
  }

  // The "invalid args" text for `key` with `detail`.
  std::string fail(std::string_view key, std::string_view detail) const;

 private:
  // The value of `key`: null pointer when absent; error for a bytes payload.
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  std::expected<const Json*, std::string> required(std::string_view key) const;

  const webshell::InvokeCall& call_;
};

// How the JSON reader describes a value that is not of the wanted type.
std::string invalid_type_text(const Json& value, std::string_view expected);

}  // namespace command
