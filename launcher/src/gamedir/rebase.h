#pragma once

// Moving a stored folder path along when the folder it lies in is renamed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gamedir {

// `path` (white space trimmed) rebased from `old_folder` to `new_folder`:
// the new folder followed by the rest of the path after the old one. None
// when the trimmed path is empty or does not lie at or under the old folder
// (ASCII letters compared without regard to case; a sibling such as
// "<old>X" does not count). Trailing separators of both folders are ignored.
std::optional<std::string> rebase_path(std::string_view path,
                                       const std::filesystem::path& old_folder,
                                       const std::filesystem::path& new_folder);

}  // namespace gamedir
