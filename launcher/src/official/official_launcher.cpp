/*
 * Finds the official launcher and starts it. The search takes its places as a value, so callers
 * can pass their own instead of those read from the environment. Its result is a record whose kind
 * decides how start_official_launcher builds the command line, and the same record goes out as
 * JSON. Finding nothing is an ordinary result of kind "none"; it becomes an error only when a
 * start is tried.
 */
#include "launcher/src/official/official_launcher.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/result/result.h"
#include "base/text/text.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace official {

namespace fs = std::filesystem;

namespace {

// status follows links, so a link to a program counts. With an error code it does not throw: a
// missing path simply has another file type. X_OK asks whether this user may run it.
bool is_program(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec)) && ::access(p.c_str(), X_OK) == 0;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

}  // namespace

// Splits PATH by hand. For "/x/bin::/y" the loop sees "/x/bin", an empty entry, which is dropped,
// and "/y".
SearchPlaces default_search_places() {
  SearchPlaces places;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // Relative entries would pick up whatever lies in the working folder.
      if (folder.starts_with('/'))
        places.programs.push_back(fs::path(folder) / "minecraft-launcher");
      // Without a colon substr has already taken the whole rest, so the last entry is handled
      // before the loop ends.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  places.programs.emplace_back("/opt/minecraft-launcher/minecraft-launcher");
  if (auto data = platform::find_roaming_app_data_dir())
    places.flatpak_roots.push_back(*data / "flatpak");
  places.flatpak_roots.emplace_back("/var/lib/flatpak");
  return places;
}

bool store_launcher_installed(const SearchPlaces& places) {
  for (const fs::path& root : places.flatpak_roots) {
    if (is_folder(root / "app" / std::string(kFlatpakAppId))) return true;
  }
  return false;
}

// A program beats the Flatpak app even when both are installed.
OfficialLauncher find_official_launcher(const SearchPlaces& places) {
  for (const fs::path& candidate : places.programs) {
    if (is_program(candidate)) return {"exe", base::utf8_lossy(candidate.string())};
  }
  if (store_launcher_installed(places)) return {"store", std::string(kFlatpakAppId)};
  return {"none", std::nullopt};
}

// Built once, on the first call. The order of the fields here is the key order of the JSON.
const base::json::Table<OfficialLauncher>& OfficialLauncher::table() {
  namespace json = base::json;
  static const json::Table<OfficialLauncher> table{
      "OfficialLauncher",
      {json::field("kind", &OfficialLauncher::kind), json::field("path", &OfficialLauncher::path),
       json::field("downloadUrl", &OfficialLauncher::download_url)}};
  return table;
}

nlohmann::ordered_json write_official_launcher(const OfficialLauncher& launcher) {
  return base::json::encode(launcher, OfficialLauncher::table());
}

// The kind alone is not enough: a record without a path ends in the not-found error too.
base::Result<void> start_official_launcher(const OfficialLauncher& launcher,
                                           const fs::path& flatpak) {
  platform::ProcessOptions options;
  if (launcher.kind == "exe" && launcher.path) {
    options.program = *launcher.path;
  } else if (launcher.kind == "store" && launcher.path) {
    options.program = flatpak;
    options.args = {"run", *launcher.path};
  } else {
    return base::fail(base::ErrorKind::not_found, std::string(kNotFoundText));
  }
  options.stdout_to = platform::Output::inherit;
  options.stderr_to = platform::Output::inherit;
  auto child = platform::Child::start(options);
  if (!child) return base::fail(child.error().with_lead("Minecraft Launcher starten mislukt: "));
  // The launcher must outlive this call, so the child is let go instead of being waited for.
  child->detach();
  return {};
}

base::Result<OfficialLauncher> open_official_launcher(const SearchPlaces& places,
                                                      const fs::path& flatpak) {
  const OfficialLauncher launcher = find_official_launcher(places);
  if (auto started = start_official_launcher(launcher, flatpak); !started)
    return base::fail(started);
  return launcher;
}

}  // namespace official
