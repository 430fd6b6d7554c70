#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"
#include "platform/folders/folders.h"

// Finding the official Minecraft Launcher on this machine: an installed
// minecraft-launcher program, or else the Flatpak app.
namespace official {

// The official download page (Dutch locale).
inline constexpr std::string_view kDownloadUrl = "https://www.minecraft.net/nl-nl/download";
// The Flatpak app of the official launcher; the path of kind "store".
inline constexpr std::string_view kFlatpakAppId = platform::kMinecraftFlatpakApp;

struct OfficialLauncher {
  std::string kind;                 // "exe", "store" or "none"
  std::optional<std::string> path;  // exe: the program; store: the Flatpak app id; none: no path
  std::string download_url = std::string(kDownloadUrl);
  bool operator==(const OfficialLauncher&) const = default;
  static const base::json::Table<OfficialLauncher>& table();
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

// The program that opens a Flatpak app (by its absolute path, never looked
// up on PATH).
inline constexpr std::string_view kFlatpakProgram = "/usr/bin/flatpak";
inline constexpr std::string_view kNotFoundText = "Minecraft Launcher niet gevonden";

// Starts the found launcher and lets it run: kind "exe" the program itself
// without arguments, kind "store" `flatpak run <app id>`; with the
// launcher's environment, output streams and working folder. Nothing waits
// for it; it is collected when it ends. Errors: kNotFoundText (kind "none",
// or no path), "Minecraft Launcher starten mislukt: {os error}".
base::Result<void> start_official_launcher(
    const OfficialLauncher& launcher,
    const std::filesystem::path& flatpak = std::filesystem::path(kFlatpakProgram));

// The command open_official_launcher: finds the launcher, starts it, and
// answers with its record, or with the start's error text.
base::Result<OfficialLauncher> open_official_launcher(
    const SearchPlaces& places = default_search_places(),
    const std::filesystem::path& flatpak = std::filesystem::path(kFlatpakProgram));

}  // namespace official
