#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock/clock.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/official/official_launcher.h"
#include "launcher/src/official/official_profiles.h"

namespace official {

// The game as the official launchers should start it: its folder, heap and
// window; the version is the loader profile's id.
struct LoaderStart {
  std::filesystem::path game_dir;
  std::uint32_t ram_mb = 0;
  std::optional<WindowSize> window;
};

// Puts our loader profile into the official launchers: the store stand-in's
// profiles file when it exists, or when neither file exists and the store
// launcher is installed; the classic one's when it exists or the store one is
// not written. Beside each the loader version (its JSON, and an empty jar
// unless something is already there), then our profile entry. The profiles
// files written, in order. The profile's id must name exactly one folder.
base::Result<std::vector<std::filesystem::path>> install_loader_profile(
    const base::json::Value& loader_profile, const LoaderStart& start, const SearchPlaces& places,
    const base::Clock& clock);

}  // namespace official
