#pragma once

// The setup's command line: its mode (setup or uninstall), the preview
// switch, and whether this start hands over to a temporary copy of itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// Whether `args` (program path first) holds exactly `name`.
bool has_switch(const std::vector<std::string>& args, std::string_view name);

// Uninstall mode: "--uninstall" is given, or the executable's file name
// (lower-cased) contains "uninstall". False when the executable is unknown.
bool is_uninstall_mode(const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& exe);

// The argument after the first "--preview", whatever it is; none when
// "--preview" is missing or last.
std::optional<std::string> preview_arg(const std::vector<std::string>& args);

// Whether `path` lies inside `folder`: the folder's components lead the
// path's, compared exactly (letter case counts).
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace setup
