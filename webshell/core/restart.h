#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

// Replaces this process with a new run of the same executable
// (/proc/self/exe) and `args` (program path first; when empty, the
// executable's path alone). No descriptor but standard input, output and
// error reaches the new run. Returns only when that failed, with the reason.
std::string exec_self(const std::vector<std::string>& args);

// Marks every descriptor from 3 up to be closed when the process replaces
// its program: what this run opened (a library's too) never reaches the next.
void close_descriptors_on_exec();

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
  // entries, `now` on CLOCK_BOOTTIME. A carried count that is not one this
  // program passes on (beyond kMostRestarts, a time before the boot or after
  // `now`, anything else in the value) counts as none. `give_up`, when not
  // empty: the arguments of the run that takes the process's place once no
  // restart is left (it gets the environment without the count).
  FaultRestart(std::vector<std::string> args, std::vector<std::string> environment,
               std::chrono::seconds now, std::vector<std::string> give_up = {});
  // With this process's environment, the count taken_restart_count() gave,
  // and its clock.
  static std::unique_ptr<FaultRestart> for_this_process(std::vector<std::string> args,
                                                        std::vector<std::string> give_up = {});

  FaultRestart(const FaultRestart&) = delete;
  FaultRestart& operator=(const FaultRestart&) = delete;

  // Whether this run is itself such a restart.
  bool restarted() const { return before_ > 0; }
  // Which restart in a row the next one would be, or 0 when it would be one
  // too many.
  int next() const { return next_ <= kMostRestarts ? next_ : 0; }
  // The environment the next run gets.
  const std::vector<std::string>& environment() const { return environment_; }
  // Replaces the process with the next run, or with the `give_up` run when
  // no restart is left; returns only when there is none of either, or the
  // call failed, with the reason.
  std::string exec() const;

 private:
  int before_ = 0;
  int next_ = 1;
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<std::string> give_up_;
  std::vector<std::string> give_up_environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::vector<char*> give_up_argv_;
  std::vector<char*> give_up_envp_;
};

// The value of FaultRestart::kRestartsVariable that an earlier run of this
// process left, taken out of the environment at the first call, so that no
// program this run starts (a game) inherits it; later calls give the same
// value. Call it first while the process has one thread: the environment is
// not for changing once others may read it.
const std::optional<std::string>& taken_restart_count();

}  // namespace webshell
