#include "launcher/src/command/call_args.h"

namespace command {

namespace {

std::string unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

}  // namespace

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

std::string CallArgs::fail(std::string_view key, std::string_view detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command +
         "`: " + std::string(detail);
}

std::expected<const Json*, std::string> CallArgs::lookup(std::string_view key) const {
  if (call_.bytes_payload) {
    return std::unexpected(fail(key, "command " + call_.command + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"));
  }
  if (!call_.args.is_object()) return nullptr;
  auto it = call_.args.find(std::string(key));
  if (it == call_.args.end()) return nullptr;
  return &*it;
}

std::expected<const Json*, std::string> CallArgs::required(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  if (!*found) {
    return std::unexpected(
        fail(key, "command " + call_.command + " missing required key " + std::string(key)));
  }
  return found;
}

std::expected<std::string, std::string> CallArgs::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(fail(key, invalid_type_text(**v, "a string")));
  return (*v)->get<std::string>();
}

std::expected<bool, std::string> CallArgs::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(fail(key, invalid_type_text(**v, "a boolean")));
  return (*v)->get<bool>();
}

std::expected<std::uint32_t, std::string> CallArgs::u32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    std::uint64_t n = j.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
  }
  if (j.is_number_integer() || j.is_number_unsigned()) {
    return std::unexpected(fail(key, "invalid value: integer `" + j.dump() + "`, expected u32"));
  }
  return std::unexpected(fail(key, invalid_type_text(j, "u32")));
}

std::expected<std::optional<std::string>, std::string> CallArgs::optional_text(
    std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return std::unexpected(fail(key, invalid_type_text(**v, "a string")));
  return (*v)->get<std::string>();
}

std::expected<std::optional<bool>, std::string> CallArgs::optional_bool(
    std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<bool>();
  if (!(*v)->is_boolean()) return std::unexpected(fail(key, invalid_type_text(**v, "a boolean")));
  return (*v)->get<bool>();
}

std::expected<std::vector<std::string>, std::string> CallArgs::text_list(
    std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(fail(key, invalid_type_text(**v, "a sequence")));
  std::vector<std::string> out;
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(fail(key, invalid_type_text(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<Json, std::string> CallArgs::any(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return **v;
}

std::expected<std::optional<Json>, std::string> CallArgs::optional_any(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<Json>();
  return std::optional<Json>(**v);
}

}  // namespace command
