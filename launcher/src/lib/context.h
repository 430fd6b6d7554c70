#pragma once

// The launcher's fixed description of itself, settled at build time: identity,
// the windows "main" and "splash", the framework calls its pages may make, the
// updater's configuration, the embedded pages and the default window icon.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/identity/identity.h"
#include "webshell/core/config.h"

namespace lib {

using AppContext = webshell::AppContext;

using identity::kDisplayName;
using identity::kIdentifier;
using identity::kPackageName;
using identity::kProductName;
using identity::kVersion;
inline constexpr std::string_view kUpdatePath = "/launcher/update/latest.json";

// "main" (hidden at start) first, then "splash".
std::vector<webshell::WindowConfig> window_configs();

// The framework calls granted to our pages in "main" and "splash".
webshell::GrantTable grant_table();

// {"dangerousInsecureTransportProtocol", "endpoints", "pubkey", "windows"} of the updater.
nlohmann::ordered_json updater_config();

// The PNG compiled into the program.
std::span<const std::uint8_t> icon_png();

// The default window icon decoded from that PNG; nullopt when it cannot be
// read (the program then runs without window and tray icon).
std::optional<webshell::Icon> load_default_icon(std::span<const std::uint8_t> png = icon_png());

// Assembles the context around `assets` (which must outlive it). The page may
// fetch from `website` (the configured community website; its origin, when
// it is a secure address) besides its own origin.
AppContext generate_context(const webshell::AssetTable& assets, std::string_view website = "");

// generate_context on a thread of its own with an 8 MiB stack, waited for.
// Error: "unable to create thread with 8MiB stack".
base::Result<AppContext> generate_context_on_own_thread(const webshell::AssetTable& assets,
                                                        std::string_view website);

}  // namespace lib
