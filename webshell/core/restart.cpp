#include "webshell/core/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "base/files/files.h"

extern char** environ;

namespace webshell {
namespace {

constexpr const char* kSelf = "/proc/self/exe";

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string exec_self(const std::vector<std::string>& args) {
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{kSelf} : args;
  std::vector<char*> argv = pointers_to(owned);
  ::execv(kSelf, argv.data());
  return "Herstarten is mislukt: " + base::os_error_text(errno);
}

FaultRestart::FaultRestart(std::vector<std::string> args, std::vector<std::string> environment,
                           std::chrono::seconds now)
    : args_(args.empty() ? std::vector<std::string>{kSelf} : std::move(args)) {
  const std::string prefix = std::string(kRestartsVariable) + "=";
  long long since = now.count();
  for (auto it = environment.begin(); it != environment.end();) {
    if (!it->starts_with(prefix)) {
      ++it;
      continue;
    }
    int count = 0;
    long long first = 0;
    // A value that is not ours counts as none: nothing to hold against us.
    if (std::sscanf(it->c_str() + prefix.size(), "%d %lld", &count, &first) == 2 && count > 0 &&
        first <= now.count()) {
      before_ = count;
      // Restarts further apart than the span are not a loop.
      if (now.count() - first <= kRestartSpan.count()) {
        next_ = count + 1;
        since = first;
      }
    }
    it = environment.erase(it);
  }
  environment.push_back(prefix + std::to_string(next_) + " " + std::to_string(since));
  environment_ = std::move(environment);
  argv_ = pointers_to(args_);
  envp_ = pointers_to(environment_);
}

std::unique_ptr<FaultRestart> FaultRestart::for_this_process(std::vector<std::string> args) {
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::make_unique<FaultRestart>(std::move(args), std::move(environment),
                                        std::chrono::seconds(now.tv_sec));
}

std::string FaultRestart::exec() const {
  if (next() == 0) return "al " + std::to_string(kMostRestarts) + " keer op rij herstart";
  ::execve(kSelf, argv_.data(), envp_.data());
  return "herstarten mislukt: " + base::os_error_text(errno);
}

}  // namespace webshell
