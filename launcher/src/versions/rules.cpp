/*
 * Decides whether a version-record element applies on this machine by folding its rule list into
 * one flag. Rules are walked in order; one whose conditions fail is skipped, and one that applies
 * overwrites the flag. Conditions are held against a fixed system name and an architecture chosen
 * at compile time, with aliases mapped to one name first.
 */
#include "launcher/src/versions/rules.h"

#include <algorithm>
#include <array>
#include <string>

namespace versions {
namespace {

// Only the aliases are searched, so they must include the canonical name, which must be spelled as
// rules_machine_arch() returns it.
struct ArchNames {
  std::string_view canonical;
  std::array<std::string_view, 3> aliases;
};

// Architecture texts that version records use, with their usual aliases.
constexpr std::array<ArchNames, 4> kArchitectures = {{
    {"x86_64", {"x86_64", "amd64", "x64"}},
    {"arm64", {"arm64", "aarch64", "aarch_64"}},
    {"x86", {"x86", "i386", "i686"}},
    {"arm32", {"arm32", "arm", "armhf"}},
}};

const ArchNames* find_arch(std::string_view text) {
  for (const auto& arch : kArchitectures)
    if (std::ranges::find(arch.aliases, text) != arch.aliases.end()) return &arch;
  return nullptr;
}

bool os_condition_holds(const base::json::Value& os) {
  if (!os.is_object()) return true;
  if (auto name = os.find("name"); name != os.end() && name->is_string() &&
                                   name->get_ref<const std::string&>() != rules_os_name())
    return false;
  if (auto arch = os.find("arch"); arch != os.end() && arch->is_string()) {
    // An architecture we do not know says nothing about this machine.
    const ArchNames* named = find_arch(arch->get_ref<const std::string&>());
    if (named && named->canonical != rules_machine_arch()) return false;
  }
  return true;
}

}  // namespace

std::string_view rules_os_name() { return "linux"; }

std::string_view rules_machine_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm32";
#else
  // Equals no canonical name, so on such a build a rule that names a known architecture does not
  // apply.
  return "unknown";
#endif
}

bool rules_allow(const base::json::Value* rules) { return rules == nullptr || rules_allow(*rules); }

bool rules_allow(const base::json::Value& rules) {
  if (!rules.is_array()) return true;
  bool allowed = false;
  for (const auto& rule : rules) {
    if (!rule.is_object()) {
      // Resets the flag instead of skipping: an allow followed by "junk" ends false, "junk"
      // followed by an allow ends true.
      allowed = false;
      continue;
    }
    if (rule.contains("features")) continue;
    if (auto os = rule.find("os"); os != rule.end() && !os_condition_holds(*os)) continue;
    auto action = rule.find("action");
    allowed = action != rule.end() && action->is_string() && *action == "allow";
  }
  return allowed;
}

}  // namespace versions
