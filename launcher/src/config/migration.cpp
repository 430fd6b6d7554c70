/*
 * Turns the text of an older JSON object into version 2 text, with the caller's callback making
 * the changes in between.
 */
#include "launcher/src/config/migration.h"

#include <cstdint>

#include "base/json/json.h"

namespace config {

namespace json = base::json;

std::optional<std::string> migrate_config_text(std::string_view text, const FixUp& fix_up) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Value& object = *parsed;
  if (auto it = object.find("configVersion");
      it != object.end() && it->is_number_unsigned() && it->get<uint64_t>() >= 2)
    return std::nullopt;
  fix_up(object);
  // Set after the callback, so its changes cannot leave another version.
  object["configVersion"] = 2;
  return json::write(object, json::Layout::pretty, json::KeyOrder::byte_order);
}

}  // namespace config
