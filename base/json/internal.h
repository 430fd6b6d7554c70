// Helpers shared by the reader and the writer; not part of the public API.
#pragma once

#include <string>

namespace base::json::detail {

// A double as the reader's fault texts show it: the shortest round-trip
// digits, plain for moderate magnitudes ("25565.0", "0.001"), otherwise with
// an unsigned exponent ("1e20", "1.5e-7").
std::string float_debug_text(double value);

}  // namespace base::json::detail
