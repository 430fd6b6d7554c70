#pragma once

// A file compiled into a program at build time (see setup/cmake/embed.cmake):
// its bytes in the program's read-only data, its SHA-256 taken when it was
// embedded, and for a package the size of what it installs.

#include <cstdint>
#include <span>
#include <string_view>

namespace setup {

struct Blob {
  std::span<const std::uint8_t> bytes;
  std::string_view sha256_hex;  // lower-case
  // The sum of the sizes of the files it installs; 0 when that means nothing.
  std::uint64_t payload_size = 0;
};

}  // namespace setup
