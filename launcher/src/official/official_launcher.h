#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding the official Minecraft Launcher on this machine: an installed
// minecraft-launcher program, or else the Flatpak app.
namespace official {

// The official download page (Dutch locale).
inline constexpr std::string_view kDownloadUrl = "https://www.minecraft.net/nl-nl/download";
// The Flatpak app of the official launcher; the path of kind "store".
inline constexpr std::string_view kFlatpakAppId = "com.mojang.Minecraft";

struct OfficialLauncher {
  std::string kind;                 // "exe", "store" or "none"
  std::optional<std::string> path;  // exe: the program; store: the Flatpak app id; none: no path
  std::string downloadUrl = std::string(kDownloadUrl);
  bool operator==(const OfficialLauncher&) const = default;
};

// Where to look. The defaults come from the environment of the moment.
struct SearchPlaces {
  // Programs tried in order; the first existing executable file wins.
  std::vector<std::filesystem::path> programs;
  // Flatpak installations (…/flatpak) whose app folder may hold the app.
  std::vector<std::filesystem::path> flatpak_roots;
};

// minecraft-launcher in every absolute PATH folder, then
// /opt/minecraft-launcher/minecraft-launcher; the user's Flatpak folder
// (<data>/flatpak), then the system's (/var/lib/flatpak).
SearchPlaces default_search_places();

// Whether the Flatpak app is installed (its app folder exists).
bool store_launcher_installed(const SearchPlaces& places = default_search_places());

// Never fails: what is missing or unreadable is simply not found.
OfficialLauncher find_official_launcher(const SearchPlaces& places = default_search_places());

// {"kind":…,"path":…|null,"downloadUrl":…} in this key order.
nlohmann::ordered_json write_official_launcher(const OfficialLauncher& launcher);

}  // namespace official
