#pragma once

// Who this program is: its names and version, fixed at build time.

#include <string_view>

namespace identity {

inline constexpr std::string_view kProductName = "TavenMoor Launcher";
inline constexpr std::string_view kDisplayName = "ZELK RP Launcher";
inline constexpr std::string_view kVersion = "0.3.39";
inline constexpr std::string_view kIdentifier = "nl.tavenmoor.launcher";
inline constexpr std::string_view kPackageName = "tavenmoor-launcher";

}  // namespace identity
