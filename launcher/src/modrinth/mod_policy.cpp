/*
 * Holds the built-in mod policy and the codec that reads a policy from JSON. Tables tie JSON names
 * to struct members, with the blocked mods as a list of nested records, and the two public codec
 * functions both go through the one codec built from them.
 */
#include "launcher/src/modrinth/mod_policy.h"

namespace modrinth {

namespace json = base::json;

namespace {

json::Table<BlockedMod> blocked_mod_table() {
  return json::Table<BlockedMod>{
      .name = "BlockedMod",
      .fields = {json::required_field("slug", &BlockedMod::slug),
                 json::required_field("reason", &BlockedMod::reason)},
  };
}

// Built on the first call and shared from then on; C++ makes that first build thread-safe.
// `defaults` gets the function itself, not a policy made here.
const json::Codec<ModPolicy>& policy_codec() {
  static const json::Codec<ModPolicy> codec = json::record(json::Table<ModPolicy>{
      .name = "ModPolicy",
      .fields = {json::field("mode", &ModPolicy::mode),
                 json::field("blocked", &ModPolicy::blocked,
                             json::list(json::record(blocked_mod_table()))),
                 json::field("blockedKeywords", &ModPolicy::blockedKeywords),
                 json::field("allowed", &ModPolicy::allowed)},
      .defaults = default_mod_policy,
  });
  return codec;
}

}  // namespace

// Pairs a slug with a reason in players' language. The reason ends up in the refusal text, as in
// "Niet toegestaan op ZELK: cheat-client" for wurst, so it stays a short lower-case phrase.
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
      .blockedKeywords = {"xray", "x-ray", "killaura", "autoclicker", "cheat"},
      .allowed = {},
  };
}

bool read_mod_policy(json::Reader& reader, ModPolicy& out) {
  return policy_codec().read(reader, out);
}

json::Codec<ModPolicy> mod_policy_codec() { return policy_codec(); }

}  // namespace modrinth
