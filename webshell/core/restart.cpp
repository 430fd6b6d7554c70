#include "webshell/core/restart.h"

#include <unistd.h>

#include <cerrno>

#include "base/files/files.h"

namespace webshell {

std::string exec_self(const std::vector<std::string>& args) {
  static constexpr const char* kSelf = "/proc/self/exe";
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{kSelf} : args;
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(kSelf, argv.data());
  return "Herstarten is mislukt: " + base::os_error_text(errno);
}

}  // namespace webshell
