/*
 * Starts the program anew in its own process by an exec of /proc/self/exe, with the descriptors
 * from 3 up marked close-on-exec first. exec_self() builds its arguments on the spot; FaultRestart
 * builds arguments and environment in its constructor, so that exec() only picks between two
 * prepared sets. The row of restarts travels in one environment variable: taken_restart_count()
 * takes it out, for_this_process() hands it to the constructor, and the constructor writes the
 * value for the run to come.
 */
#include "webshell/core/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/files/files.h"

extern char** environ;

namespace webshell {
namespace {

constexpr const char* kSelf = "/proc/self/exe";

// The pointers lead into the strings of `texts`, so these must stay in place and unchanged while
// the result is in use. exec needs the null entry to find the end.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

struct Carried {
  int count = 0;
  long long first = 0;
};

// "<count> <first>" exactly, as this program writes it, with a count that it
// could have passed on and a time between the boot and `now`.
std::optional<Carried> read_carried(std::string_view value, long long now) {
  Carried c;
  const char* end = value.data() + value.size();
  // from_chars takes no leading space or plus sign and reports a number too large for its type, so
  // "+1 1000" gives none.
  auto [after_count, count_error] = std::from_chars(value.data(), end, c.count);
  if (count_error != std::errc() || after_count == end || *after_count != ' ') return std::nullopt;
  auto [after_first, first_error] = std::from_chars(after_count + 1, end, c.first);
  if (first_error != std::errc() || after_first != end) return std::nullopt;
  if (c.count < 1 || c.count > FaultRestart::kMostRestarts || c.first < 0 || c.first > now)
    return std::nullopt;
  return c;
}

}  // namespace

void close_descriptors_on_exec() {
  // Marking instead of closing keeps the descriptors usable when the exec fails and this run goes
  // on.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel before 5.11: each open descriptor by itself.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    int fd = -1;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    if (fd < 3 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

std::string exec_self(const std::vector<std::string>& args) {
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{kSelf} : args;
  std::vector<char*> argv = pointers_to(owned);
  close_descriptors_on_exec();
  ::execv(kSelf, argv.data());
  return "Herstarten is mislukt: " + base::os_error_text(errno);
}

FaultRestart::FaultRestart(std::vector<std::string> args, std::vector<std::string> environment,
                           std::chrono::seconds now, std::vector<std::string> give_up)
    : args_(args.empty() ? std::vector<std::string>{kSelf} : std::move(args)),
      give_up_(std::move(give_up)) {
  const std::string prefix = std::string(kRestartsVariable) + "=";
  long long since = now.count();
  for (auto it = environment.begin(); it != environment.end();) {
    if (!it->starts_with(prefix)) {
      ++it;
      continue;
    }
    // A value that is not ours counts as none: nothing to hold against us.
    if (auto carried = read_carried(std::string_view(*it).substr(prefix.size()), now.count())) {
      // Set even when the row is too old, so restarted() is true while next_ stays at 1.
      before_ = carried->count;
      // Restarts further apart than the span are not a loop.
      if (now.count() - carried->first <= kRestartSpan.count()) {
        // "2 1000" read at second 1120 is exactly 120 apart: next_ becomes 3 and `since` 1000. At
        // 1121 a new row begins with "1 1121".
        next_ = carried->count + 1;
        since = carried->first;
      }
    }
    it = environment.erase(it);
  }
  give_up_environment_ = environment;
  // After a carried 3 within the span this writes 4, but next() is then 0 and exec() does not use
  // this environment.
  environment.push_back(prefix + std::to_string(next_) + " " + std::to_string(since));
  environment_ = std::move(environment);
  // Pointers may be taken only now that the strings are in the members that keep them.
  argv_ = pointers_to(args_);
  envp_ = pointers_to(environment_);
  if (!give_up_.empty()) {
    give_up_argv_ = pointers_to(give_up_);
    give_up_envp_ = pointers_to(give_up_environment_);
  }
}

std::unique_ptr<FaultRestart> FaultRestart::for_this_process(std::vector<std::string> args,
                                                             std::vector<std::string> give_up) {
  // Comes before the copy of environ: the first call takes the variable out, so the copy lacks it
  // and the value is added by hand.
  const auto& carried = taken_restart_count();
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  if (carried) environment.push_back(std::string(kRestartsVariable) + "=" + *carried);
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::make_unique<FaultRestart>(std::move(args), std::move(environment),
                                        std::chrono::seconds(now.tv_sec), std::move(give_up));
}

std::string FaultRestart::exec() const {
  const bool restart = next() != 0;
  if (!restart && give_up_argv_.empty())
    return "al " + std::to_string(kMostRestarts) + " keer op rij herstart";
  close_descriptors_on_exec();
  if (restart) {
    ::execve(kSelf, argv_.data(), envp_.data());
  } else {
    ::execve(kSelf, give_up_argv_.data(), give_up_envp_.data());
  }
  return "herstarten mislukt: " + base::os_error_text(errno);
}

const std::optional<std::string>& taken_restart_count() {
  static const std::optional<std::string> carried = [] {
    std::optional<std::string> value;
    if (const char* v = std::getenv(FaultRestart::kRestartsVariable)) value = v;
    ::unsetenv(FaultRestart::kRestartsVariable);
    return value;
  }();
  return carried;
}

}  // namespace webshell
