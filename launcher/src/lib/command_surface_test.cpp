#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "launcher/src/lib/handler.h"

namespace {

using webshell::Json;

// The entries of one part of the surface (its commands, events, records or
// vocabulary) by name; empty when the part is no list of named entries.
std::map<std::string, Json> by_name(const Json& part) {
  std::map<std::string, Json> out;
  if (!part.is_array()) return out;
  for (const auto& entry : part) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) return {};
    out.emplace(entry["name"].get<std::string>(), entry);
  }
  return out;
}

// What differs between the page's copy and the program's surface, by name:
// "commands: play (changed), shop_buy (only in the copy)".
std::string differences(const std::string& copy_text, const Json& now) {
  const Json copy = Json::parse(copy_text, nullptr, false);
  if (copy.is_discarded() || !copy.is_object()) return "it is no JSON object";
  std::string out;
  auto note = [&out](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
  std::map<std::string, bool> parts;
  for (const auto& [key, _] : copy.items()) parts[key] = true;
  for (const auto& [key, _] : now.items()) parts[key] = true;
  for (const auto& [part, _] : parts) {
    const Json a = copy.contains(part) ? copy[part] : Json();
    const Json b = now.contains(part) ? now[part] : Json();
    if (a == b) continue;
    const auto old_entries = by_name(a);
    const auto new_entries = by_name(b);
    if (old_entries.empty() || new_entries.empty()) {
      note(part + " (changed)");
      continue;
    }
    std::string names;
    auto name = [&names](const std::string& n, const char* how) {
      names += (names.empty() ? "" : ", ") + n + " (" + how + ")";
    };
    for (const auto& [n, entry] : new_entries) {
      auto it = old_entries.find(n);
      if (it == old_entries.end()) {
        name(n, "only in the program");
      } else if (it->second != entry) {
        name(n, "changed");
      }
    }
    for (const auto& [n, entry] : old_entries) {
      if (!new_entries.contains(n)) name(n, "only in the copy");
    }
    note(part + ": " + (names.empty() ? std::string("the order") : names));
  }
  return out.empty() ? "its layout differs" : out;
}

// The page keeps a copy of the command surface; its command map, records and
// failure types (src/lib/surface.ts, commands.ts) are generated from that
// copy and its own tests fail when they are stale. This test keeps the copy
// true, naming what differs rather than printing both whole.
TEST(CommandSurface, PageCopyMatchesTheProgram) {
  // The build gives the source folder relative to this test's executable.
  namespace fs = std::filesystem;
  const std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / TM_SOURCE_DIR /
                            "launcher/ui/src/lib/command-surface.json")
                               .lexically_normal()
                               .string();
  const Json surface = lib::command_surface();
  std::ifstream in(path, std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  if (copy.str() != surface.dump(2) + "\n") {
    ADD_FAILURE() << "the page's copy " << path
                  << " is out of date: " << differences(copy.str(), surface)
                  << ". Run scripts/refresh-surface and commit what it wrote.";
  }
}

}  // namespace
