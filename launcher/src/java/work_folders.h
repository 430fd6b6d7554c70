#pragma once

#include <string_view>

namespace java::detail {

// Folders in <game>/runtime whose names start like this are private work
// folders of a download (an unpacking runtime, or the old one on its way
// out). They are never a usable runtime, so discovery passes them over.
inline constexpr std::string_view kWorkFolderPrefix = ".java-";

inline bool is_work_folder_name(std::string_view name) {
  return name.starts_with(kWorkFolderPrefix);
}

}  // namespace java::detail
