#pragma once

// The one-time migration that the launcher's JSON configuration files
// (launcher.json, settings.json) share.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace config {

using FixUp = std::function<void(nlohmann::ordered_json&)>;

// The one-time migration of a JSON configuration text: nullopt when the text
// is already at configVersion 2 (or is not a JSON object); otherwise the text
// after `fix_up`, with "configVersion": 2 and keys in byte order.
std::optional<std::string> migrate_config_text(std::string_view text, const FixUp& fix_up);

}  // namespace config
