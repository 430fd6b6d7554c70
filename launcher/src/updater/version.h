#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace updater {

// Up to three numbers from a version text: leading lower-case "v"s dropped,
// split at ".", "-" and "+", each part a decimal u64 (0 when empty, not all
// digits or too large). "1.2.3-rc.4" gives 1, 2, 3; "" gives 0.
std::vector<std::uint64_t> parse_version(std::string_view text);

// Whether `offered` is newer than `current`: the number lists decide first,
// element-wise (the first unequal pair decides, a longer list beats its own
// prefix). With equal lists a pre-release ranks below its release, and two
// pre-releases compare by their dot-separated parts as semantic versions do,
// so "1.0.0" is newer than "1.0.0-rc" and "1.0.0-rc.2" than "1.0.0-rc.1".
// Build metadata ("+…") plays no part; equal is not newer.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace updater
