#pragma once

#include <string>
#include <vector>

namespace webshell {

// Replaces this process with a new run of the same executable
// (/proc/self/exe) and `args` (program path first; when empty, the
// executable's path alone). Returns only when that failed, with the reason.
std::string exec_self(const std::vector<std::string>& args);

}  // namespace webshell
