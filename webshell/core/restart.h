#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace webshell {

// Replaces this process with a new run of the same executable
// (/proc/self/exe) and `args` (program path first; when empty, the
// executable's path alone). Returns only when that failed, with the reason.
std::string exec_self(const std::vector<std::string>& args);

// A run of this program started anew in place after a fault it cannot live
// through, prepared while there is room for work: when the fault comes, only
// the call itself is left. The count travels in the environment
// (kRestartsVariable: "<restarts in a row> <CLOCK_BOOTTIME seconds of the
// first>"), so that a fault that comes back at every start ends the program
// after kMostRestarts within kRestartSpan rather than starting it for ever.
class FaultRestart {
 public:
  static constexpr const char* kRestartsVariable = "TAVENMOOR_RESTARTS";
  static constexpr int kMostRestarts = 3;
  static constexpr std::chrono::seconds kRestartSpan{120};

  // `args` with the program path first, `environment` as "NAME=value"
  // entries, `now` on CLOCK_BOOTTIME.
  FaultRestart(std::vector<std::string> args, std::vector<std::string> environment,
               std::chrono::seconds now);
  // With this process's environment and clock.
  static std::unique_ptr<FaultRestart> for_this_process(std::vector<std::string> args);

  FaultRestart(const FaultRestart&) = delete;
  FaultRestart& operator=(const FaultRestart&) = delete;

  // Whether this run is itself such a restart.
  bool restarted() const { return before_ > 0; }
  // Which restart in a row the next one would be, or 0 when it would be one
  // too many.
  int next() const { return next_ <= kMostRestarts ? next_ : 0; }
  // The environment the next run gets.
  const std::vector<std::string>& environment() const { return environment_; }
  // Replaces the process with the next run; returns only when that is
  // refused (next() is 0) or failed, with the reason.
  std::string exec() const;

 private:
  int before_ = 0;
  int next_ = 1;
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace webshell
