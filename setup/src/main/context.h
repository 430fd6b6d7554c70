#pragma once

// The setup's fixed description of itself: identity, its one undecorated
// window, the framework calls its page may make, the page's files and the
// window icon.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/core/config.h"

namespace setup {

inline constexpr std::string_view kProductName = "ZELK RP Launcher Setup";
inline constexpr std::string_view kIdentifier = "nl.tavenmoor.setup";

webshell::WindowConfig window_config();
webshell::GrantTable grant_table();

// The launcher windows' policy, with the page's one inline script allowed
// by its SHA-256. The policy unchanged when the page has no inline script.
std::string page_policy(std::string_view index_html);

// Assembles the context around `assets` (which must outlive it); `icon_png`
// is the window icon (none when it does not decode).
webshell::AppContext generate_context(const webshell::AssetTable& assets,
                                      std::span<const std::uint8_t> icon_png);

}  // namespace setup
