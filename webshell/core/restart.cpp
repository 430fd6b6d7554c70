#include "webshell/core/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webshell {

std::string exec_self(const std::vector<std::string>& args) {
  static constexpr const char* kSelf = "/proc/self/exe";
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{kSelf} : args;
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(kSelf, argv.data());
  int err = errno;
  return "Herstarten is mislukt: " + std::string(std::strerror(err)) + " (os error " +
         std::to_string(err) + ")";
}

}  // namespace webshell
