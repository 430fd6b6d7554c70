/*
 * Holds the built-in mod policy, converts policies to and from JSON, and decides whether a project
 * may be added. One codec, built on first use and kept for the run, describes the JSON form;
 * reading, writing and both codec accessors go through it, so they share one set of keys. The
 * check itself uses only its arguments.
 */
#include "launcher/src/config/mod_policy.h"

#include "base/text/text.h"

namespace config {

namespace json = base::json;

namespace {

// Both fields are required, so {"slug": "a"} and ["a"] are faults instead of entries with an empty
// reason.
json::Table<BlockedMod> blocked_mod_table() {
  return json::Table<BlockedMod>{
      .name = "BlockedMod",
      .fields = {json::required_field("slug", &BlockedMod::slug),
                 json::required_field("reason", &BlockedMod::reason)},
  };
}

// The field order here is also the order of the array form, so moving a line changes how arrays
// are read.
const json::Codec<ModPolicy>& policy_codec() {
  static const json::Codec<ModPolicy> codec = json::record(json::Table<ModPolicy>{
      .name = "ModPolicy",
      .fields = {json::field("mode", &ModPolicy::mode),
                 json::field("blocked", &ModPolicy::blocked,
                             json::list(json::record(blocked_mod_table()))),
                 json::field("blockedKeywords", &ModPolicy::blocked_keywords),
                 json::field("allowed", &ModPolicy::allowed)},
      .defaults = default_mod_policy,
  });
  return codec;
}

}  // namespace

ModPolicy default_mod_policy() {
  return ModPolicy{
      .mode = "blocklist",
      .blocked =
          {
              {"xaeros-minimap", "minimap met spelersradar"},
              {"xaeros-world-map", "kaart met spelersposities"},
              {"journeymap", "minimap met spelersradar"},
              {"voxelmap-updated", "minimap met spelersradar"},
              {"freecam", "door muren kijken"},
              {"tweakeroo", "freecam en andere hulpjes"},
              {"meteor-client", "cheat-client"},
              {"wurst", "cheat-client"},
              {"aristois", "cheat-client"},
              {"seedcracker", "seed achterhalen"},
              {"entity-outliner", "spelers door muren zien"},
              {"chestesp", "kisten door muren zien"},
              {"auto-clicker", "automatisch klikken"},
          },
      .blocked_keywords = {"xray", "x-ray", "killaura", "autoclicker", "cheat"},
      .allowed = {},
  };
}

bool read_mod_policy(json::Reader& reader, ModPolicy& out) {
  return policy_codec().read(reader, out);
}

json::Codec<ModPolicy> mod_policy_codec() { return policy_codec(); }

const json::Codec<ModPolicy>& ModPolicy::codec() { return policy_codec(); }

std::optional<std::string> check_mod_policy(const ModPolicy& policy, std::string_view slug,
                                            std::string_view project_id, std::string_view title) {
  // A policy entry may hold a slug or a project id, so each entry is compared with both.
  auto names_project = [&](std::string_view entry) {
    return base::equals_ignore_ascii_case(entry, slug) ||
           base::equals_ignore_ascii_case(entry, project_id);
  };
  // In this mode the blocked entries and keywords are not consulted at all; an empty list refuses
  // everything.
  if (policy.mode == "allowlist") {
    for (const auto& entry : policy.allowed) {
      if (names_project(entry)) return std::nullopt;
    }
    return "Staat niet op de lijst van toegestane mods";
  }
  // This runs before the keywords so the specific reason wins: "wurst" titled "Xray helper" is
  // refused as "cheat-client".
  for (const auto& entry : policy.blocked) {
    if (names_project(entry.slug)) return "Niet toegestaan op ZELK: " + entry.reason;
  }
  std::string haystack(slug);
  // The space stops a keyword matching across the joint: "x" and "ray" give "x ray", which lacks
  // "xray".
  haystack += ' ';
  haystack += title;
  haystack = base::to_lower(haystack);
  for (const auto& keyword : policy.blocked_keywords) {
    // This is a plain substring test, so "cheat" also refuses "anticheatfoo", and an empty keyword
    // matches everything.
    if (haystack.find(base::to_lower(keyword)) != std::string::npos) {
      return "Niet toegestaan op ZELK (" + keyword + ")";
    }
  }
  return std::nullopt;
}

json::Value mod_policy_json(const ModPolicy& policy) {
  return json::encode(policy, policy_codec());
}

}  // namespace config
