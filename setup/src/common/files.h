#pragma once

// Putting a file into a folder under its final name only once it is whole:
// written to a fresh temporary name beside it (O_EXCL, never through a
// link), flushed, then renamed. The rename replaces whatever is at the name
// itself (also a symbolic link), never a file a link points to.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace setup {

// Error: the os error text.
base::Result<void> write_file_into(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view bytes, mode_t mode);

// The same with the bytes of the file `source`.
base::Result<void> copy_file_into(const std::filesystem::path& dir, std::string_view name,
                                  const std::filesystem::path& source, mode_t mode);

}  // namespace setup
