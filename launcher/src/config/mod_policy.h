#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace config {

struct BlockedMod {
  std::string slug;    // Modrinth project slug or project id
  std::string reason;  // shown to the player in the refusal
  bool operator==(const BlockedMod&) const = default;
};

// The server's rules for optional Modrinth mods (launcher.json "modPolicy").
struct ModPolicy {
  std::string mode;  // only "allowlist" selects the allowlist rules
  std::vector<BlockedMod> blocked;
  std::vector<std::string> blocked_keywords;
  std::vector<std::string> allowed;
  bool operator==(const ModPolicy&) const = default;
  // As mod_policy_codec(); also the answer of the mod_policy command.
  static const base::json::Codec<ModPolicy>& codec();
};

// The built-in policy: blocklist mode, thirteen blocked projects, five
// keywords, nothing explicitly allowed.
ModPolicy default_mod_policy();

// Reads the policy value the reader is positioned at: an object (absent keys
// keep the default policy's values, key by key) or an array of at most four
// values in field order. Any other value, a wrong type or a repeated key is a
// fault recorded in the reader.
bool read_mod_policy(base::json::Reader& reader, ModPolicy& out);

// The codec for a ModPolicy value (reads with read_mod_policy; writes an
// object with the keys in field order).
base::json::Codec<ModPolicy> mod_policy_codec();

// Whether the policy lets one Modrinth project be added: none when it passes,
// else the refusal text shown to the player. Allowlist rules (mode exactly
// "allowlist"): the slug or project id must be listed, ignoring ASCII case.
// Blocklist rules otherwise: the first blocked entry matching the slug or id
// (ASCII case ignored) refuses with its reason; then the first keyword that
// occurs in the lower-cased "<slug> <title>" refuses, named as written.
std::optional<std::string> check_mod_policy(const ModPolicy& policy, std::string_view slug,
                                            std::string_view project_id, std::string_view title);

// The policy as the page sees it: {"mode", "blocked": [{"slug", "reason"}],
// "blockedKeywords", "allowed"}.
base::json::Value mod_policy_json(const ModPolicy& policy);

}  // namespace config
