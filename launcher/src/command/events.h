#pragma once

// The names of the events the launcher sends to its page, in one place.
// A module that emits an event uses the constant; the page's event map is
// checked against kEvents.

#include <array>
#include <string_view>

namespace command::events {

inline constexpr std::string_view kAccountChanged = "account-changed";
inline constexpr std::string_view kGameState = "game-state";
inline constexpr std::string_view kInstallProgress = "install-progress";
inline constexpr std::string_view kPrefetchProgress = "prefetch-progress";
inline constexpr std::string_view kServerOffline = "server-offline";
inline constexpr std::string_view kUpdateProgress = "update-progress";

// Every event above; a new event is added here too.
inline constexpr std::array kEvents = {
    kAccountChanged,   kGameState,     kInstallProgress,
    kPrefetchProgress, kServerOffline, kUpdateProgress,
};

}  // namespace command::events
