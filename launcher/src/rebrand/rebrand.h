#pragma once

// Start-up housekeeping that brings what older installations left behind in
// line with the current product title: legacy desktop entries, three values
// of the uninstall entry, and the marker file brand.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "platform/registry/registry.h"

namespace rebrand {

inline constexpr std::string_view kProductTitle = "ZELK RP Launcher";
inline constexpr std::string_view kPublisher = "ZELK RP";
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavenMoor Launcher";
inline constexpr std::string_view kNoWriteAccess = "geen schrijfrechten op de deïnstallatiesleutel";
// brand.json as written: one compact line and a line feed.
inline constexpr std::string_view kBrandFile =
    "{\"brandVersion\":2,\"name\":\"ZELK RP Launcher\"}\n";

// Runs the whole rebrand once; never fails towards the caller (errors go to
// the launcher log). Start-up runs it on a detached thread of its own.
void rebrand_install();

// The stored brand version: "brandVersion" when it is a non-negative
// integer, else 1 (also for a missing or unreadable file).
std::uint64_t read_brand_version(const std::filesystem::path& brand_json);

// The uninstall entry, current user first, then the machine-wide hive.
std::optional<platform::registry::Key> open_uninstall_key(platform::registry::Access access);

// A text value of the uninstall entry: none when the entry or the value is
// missing; an error text when it cannot be read or is no text.
base::Result<std::optional<std::string>> read_uninstall_value(std::string_view name);

// Stores a text value; kNoWriteAccess when the entry cannot be opened for
// writing, else the system's text on failure.
base::Result<void> write_uninstall_value(std::string_view name, std::string_view text);

}  // namespace rebrand
