#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/result/result.h"
#include "webshell/core/config.h"

namespace webshell {

// Decodes a PNG file into RGBA pixels (the file is kept beside them).
base::Result<Icon> decode_png(std::span<const std::uint8_t> png);

}  // namespace webshell
