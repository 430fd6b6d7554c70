/*
 * Works out for each extra mod what it clashes with and what it lacks, and switches extras on or
 * off. check_mod_compat loads the extras, builds the set of mods present in the game, and judges
 * each listed mod twice: by the dependencies the mod site declares, matched by project id, and by
 * two fixed tables, matched by name. Both passes append to one record, which is then sorted and
 * freed of duplicates. toggle_mod runs this check only for switching on, and set_mod_enabled then
 * loads the file again, changes it and saves it.
 */
#include "launcher/src/modrinth/mod_compat.h"

#include <algorithm>
#include <array>

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/modrinth/managed_mods.h"
#include "launcher/src/modrinth/modrinth_api.h"
#include "launcher/src/modrinth/mods_context.h"

namespace modrinth {

namespace json = base::json;

namespace {

// Two mods that clash, and the reason shown to the player. Both names must be in lower case,
// because matches_mod_name lower-cases only the text it compares them with.
struct PairRow {
  std::string_view first;
  std::string_view second;
  std::string_view text;
};

// Each pair stands here once; table_rules tries it in both directions.
constexpr std::array<PairRow, 6> kClashes{{
    {"sodium", "optifine", "OptiFine werkt niet samen met Sodium"},
    {"sodium", "optifabric", "OptiFabric werkt niet samen met Sodium"},
    {"sodium", "canvas", "Canvas vervangt de renderer, net als Sodium"},
    {"iris", "optifine", "Iris en OptiFine doen allebei shaders"},
    {"lithium", "c2me-opts-natives-math", "botst met Lithium"},
    {"entityculling", "cullleaves", "dubbele culling"},
}};

// `required` is the name looked for among the present mods; `shown` is what the player reads when
// it is missing.
struct NeedRow {
  std::string_view mod;
  std::string_view required;
  std::string_view shown;
};

constexpr std::array<NeedRow, 2> kNeeds{{
    {"iris", "sodium", "Sodium"},
    {"moreculling", "cloth-config", "Cloth Config"},
}};

// A mod that is in the game: an enabled extra or one of the server's mods
// (whose id is empty, so declared dependencies never match it).
struct Present {
  std::string id;
  // The slug of an extra, or the lower-cased first piece of a server jar's name.
  std::string key;
  std::string label;
};

// Disabled extras are left out, so they neither cause a conflict nor meet a need from the table.
std::vector<Present> present_set(const extramods::ExtraMods& extra_mods,
                                 const std::vector<std::string>& managed_files) {
  std::vector<Present> present;
  for (const auto& m : extra_mods.mods) {
    if (m.enabled) present.push_back({m.project_id, m.slug, m.title});
  }
  for (const auto& file : managed_files) {
    std::string stem = strip_jar_suffix(file);
    // Keeps the part before the first separator: "sodium-fabric-0.5.jar" gives "sodium", and
    // "cloth-config-1.jar" gives only "cloth". Without a separator the whole stem stays.
    stem = stem.substr(0, stem.find_first_of("-_"));
    std::string key = base::to_lower(stem);
    present.push_back({"", key, key + " (ZELK)"});
  }
  return present;
}

// The pointer is into `present` and holds only while that vector is unchanged. Callers must not
// pass an empty id, since it would match the first server mod.
const Present* find_by_id(const std::vector<Present>& present, std::string_view id) {
  for (const auto& p : present) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// The incompatible and required dependencies the mod site declares for the
// mod's version; nothing when it cannot be asked.
void declared_dependencies(const ModsContext& context, const extramods::ExtraMods& extra_mods,
                           const std::vector<Present>& present, const extramods::InstalledMod& mod,
                           ModCompat& out) {
  auto reply = modrinth_get(context, "/version/" + path_segment(mod.version_id));
  if (!reply || !reply->is_object()) return;
  auto deps = reply->find("dependencies");
  if (deps == reply->end() || !deps->is_array()) return;
  for (const auto& dep : *deps) {
    if (!dep.is_object()) continue;
    const std::string id = json::text_member(dep, "project_id").value_or("");
    // Keeps an empty id away from find_by_id, where it would match a server mod.
    if (id.empty()) continue;
    const std::string type = json::text_member(dep, "dependency_type").value_or("");
    if (type == "incompatible") {
      // Adds the bare label, while the tables add a label with a reason. A clash known from both
      // sources is therefore listed twice, as the two texts differ.
      if (const Present* p = find_by_id(present, id)) out.conflicts.push_back(p->label);
    } else if (type == "required") {
      // Looks through all extras, so an installed but disabled one meets a declared requirement,
      // though it does not count as a conflict above. A mod that only the server ships has no id
      // to match and is listed as missing.
      const bool installed = std::ranges::any_of(
          extra_mods.mods, [&](const extramods::InstalledMod& m) { return m.project_id == id; });
      if (!find_by_id(present, id) && !installed) out.requires_.push_back(id);
    }
  }
}

// Reports a clash when `mod` goes by `own` and a present mod goes by `other`. `mod` itself need
// not be present, which lets toggle_mod see the conflicts of a mod that is still off. Only the
// first match is added for each call.
void clash_direction(const std::vector<Present>& present, const extramods::InstalledMod& mod,
                     std::string_view own, std::string_view other, std::string_view text,
                     ModCompat& out) {
  if (!matches_mod_name(mod.slug, own)) return;
  for (const auto& p : present) {
    // Passes over an entry with the mod's own slug, be it the mod itself or a server jar with the
    // same key.
    if (matches_mod_name(p.key, other) && p.key != mod.slug) {
      out.conflicts.push_back(p.label + " (" + std::string(text) + ")");
      return;
    }
  }
}

void table_rules(const std::vector<Present>& present, const extramods::InstalledMod& mod,
                 ModCompat& out) {
  for (const auto& row : kClashes) {
    // For the row sodium and optifine, this call finds the clash when `mod` is Sodium, and the
    // next one when `mod` is OptiFine.
    clash_direction(present, mod, row.first, row.second, row.text, out);
    clash_direction(present, mod, row.second, row.first, row.text, out);
  }
  for (const auto& row : kNeeds) {
    if (!matches_mod_name(mod.slug, row.mod)) continue;
    // Stricter than a declared requirement: the needed mod must be present, so a disabled Sodium
    // leaves Iris's need open.
    const bool there = std::ranges::any_of(
        present, [&](const Present& p) { return matches_mod_name(p.key, row.required); });
    if (!there) out.requires_.emplace_back(row.shown);
  }
}

}  // namespace

std::string join_texts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& t : texts) {
    if (!joined.empty()) joined += ", ";
    joined += t;
  }
  return joined;
}

bool matches_mod_name(std::string_view text, std::string_view name) {
  if (base::equals_ignore_ascii_case(text, name)) return true;
  // The added "-" keeps "sodiumextra" from matching "sodium", while "IRIS-shaders" becomes
  // "iris-shaders" and matches "iris".
  return base::to_lower(text).starts_with(std::string(name) + "-");
}

void sort_texts(std::vector<std::string>& texts) { std::ranges::sort(texts); }

// std::unique drops only neighbours, so sort first: b, a, ab, b, B sorts to B, a, ab, b, b, and
// then one b goes.
void dedup_texts(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

std::vector<ModCompat> check_mod_compat(const ModsContext& context,
                                        const std::vector<std::string>& managed_files) {
  // Loaded once, so that every mod is judged against the same state.
  const extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  const std::vector<Present> present = present_set(extra_mods, managed_files);
  std::vector<ModCompat> list;
  for (const auto& mod : extra_mods.mods) {
    ModCompat c{.project_id = mod.project_id};
    declared_dependencies(context, extra_mods, present, mod, c);
    table_rules(present, mod, c);
    sort_texts(c.conflicts);
    dedup_texts(c.conflicts);
    sort_texts(c.requires_);
    dedup_texts(c.requires_);
    // A missing requirement also makes this false, although toggle_mod refuses only for conflicts.
    c.ok = c.conflicts.empty() && c.requires_.empty();
    list.push_back(std::move(c));
  }
  return list;
}

// The member is called `requires_` because `requires` is a C++ keyword; the JSON key has no
// underscore.
const json::Table<ModCompat>& ModCompat::table() {
  static const json::Table<ModCompat> table{
      "ModCompat",
      {json::field("projectId", &ModCompat::project_id),
       json::field("conflicts", &ModCompat::conflicts),
       json::field("requires", &ModCompat::requires_), json::field("ok", &ModCompat::ok)}};
  return table;
}

json::Value mod_compat_json(const std::vector<ModCompat>& list) {
  return json::encode(list, json::list(json::record(ModCompat::table())));
}

base::Result<std::vector<extramods::InstalledMod>> set_mod_enabled(const paths::GameDir& game_dir,
                                                                   std::string_view project_id,
                                                                   bool enabled) {
  extramods::ExtraMods extra_mods = extramods::load_extra_mods(game_dir);
  // Points into `extra_mods.mods`, so setting the flag through it changes the list that is saved
  // and returned below. The vector must not grow or shrink in between.
  extramods::InstalledMod* mod = extramods::find_mod_by_project(extra_mods.mods, project_id);
  if (!mod) return base::fail(base::ErrorKind::not_found, std::string(kNotInstalledText));
  mod->enabled = enabled;
  if (auto saved = extramods::save_extra_mods(game_dir, extra_mods); !saved) {
    return base::fail(saved);
  }
  return std::move(extra_mods.mods);
}

base::Result<void> set_extra_enabled_by_slug(const paths::GameDir& game_dir, std::string_view slug,
                                             bool enabled) {
  const extramods::ExtraMods extra_mods = extramods::load_extra_mods(game_dir);
  for (const auto& m : extra_mods.mods) {
    if (m.slug != slug) continue;
    // Loads the file a second time and picks the record by project id; the updated list it returns
    // is dropped here.
    TM_RETURN_IF_ERROR(set_mod_enabled(game_dir, m.project_id, enabled));
    return {};
  }
  return {};
}

base::Result<std::vector<extramods::InstalledMod>> toggle_mod(
    const ModsContext& context, const std::vector<std::string>& managed_files,
    std::string_view project_id, bool enabled) {
  if (enabled) {
    extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
    // An unknown id skips the check and its requests, and gets its error from set_mod_enabled at
    // the end.
    if (extramods::find_mod_by_project(extra_mods.mods, project_id)) {
      for (const auto& c : check_mod_compat(context, managed_files)) {
        // The check covers all extras, so the records of other mods are passed over; their
        // conflicts do not block this one.
        if (c.project_id != project_id || c.conflicts.empty()) continue;
        return base::fail(base::ErrorKind::refused,
                          "Kan niet aan: conflict met " + join_texts(c.conflicts));
      }
    }
  }
  return set_mod_enabled(context.game_dir, project_id, enabled);
}

}  // namespace modrinth
