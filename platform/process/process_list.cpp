#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "base/files/files.h"
#include "base/text/text.h"
#include "platform/process/process.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Files under /proc vanish with their process at any moment; that is no
// error, just an entry to leave out.
std::optional<std::string> read_whole(const fs::path& path) {
  // A command line is at most a few MiB (the kernel's argument limit).
  auto text = base::read_file(path, std::size_t{16} << 20);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<long> parse_number(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The first number after "<key>:" in /proc/<pid>/status.
std::optional<long> status_field(const std::string& status, std::string_view key) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == ':') {
      std::string_view rest(line);
      rest.remove_prefix(key.size() + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      return parse_number(rest);
    }
  }
  return std::nullopt;
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

// Whether /proc/<pid>/status says the process has ended ("State:\tZ"). A
// first thread that ended before the others is shown so as well: the
// process still runs while it has threads left.
bool zombie_state(const std::string& status) {
  const auto at = status.find("\nState:");
  if (at == std::string::npos) return false;
  const auto letter = status.find_first_not_of(" \t", at + 7);
  return letter != std::string::npos && status[letter] == 'Z' &&
         status_field(status, "Threads").value_or(0) <= 1;
}

// One process of the current user from its folder under /proc; none when it
// is another user's, `keep_name` refuses its short name, or it ended meanwhile.
std::optional<ProcessInfo> read_entry(const fs::path& dir, pid_t pid,
                                      const std::function<bool(std::string_view)>& keep_name) {
  // The short name first: with a filter, most processes end here after one
  // small read.
  std::string comm;
  if (auto text = read_whole(dir / "comm")) {
    if (!text->empty() && text->back() == '\n') text->pop_back();
    comm = std::move(*text);
  } else if (keep_name) {
    return std::nullopt;  // ended meanwhile
  }
  if (keep_name && !keep_name(comm)) return std::nullopt;

  auto status = read_whole(dir / "status");
  if (!status) return std::nullopt;  // ended meanwhile
  if (status_field(*status, "Uid") != static_cast<long>(::getuid())) return std::nullopt;

  ProcessInfo info;
  info.pid = pid;
  info.parent = static_cast<pid_t>(status_field(*status, "PPid").value_or(0));
  info.comm = std::move(comm);
  info.zombie = zombie_state(*status);
  std::error_code link_ec;
  fs::path exe = fs::read_symlink(dir / "exe", link_ec);
  if (!link_ec) info.exe = std::move(exe);
  if (auto cmdline = read_whole(dir / "cmdline")) {
    std::size_t start = 0;
    while (start < cmdline->size()) {
      std::size_t nul = cmdline->find('\0', start);
      if (nul == std::string::npos) nul = cmdline->size();
      info.cmdline.push_back(cmdline->substr(start, nul - start));
      start = nul + 1;
    }
  }
  return info;
}

}  // namespace

std::vector<ProcessInfo> list_processes() { return list_processes({}); }

std::vector<ProcessInfo> list_processes(const std::function<bool(std::string_view)>& keep_name) {
  std::vector<ProcessInfo> processes;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto pid = parse_number(name);
    if (!pid || std::to_string(*pid) != name) continue;
    if (auto info = read_entry(it->path(), static_cast<pid_t>(*pid), keep_name))
      processes.push_back(std::move(*info));
  }
  return processes;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return read_entry(fs::path("/proc") / std::to_string(pid), pid, {});
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = base::read_file("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  // The fields after the name, which may hold anything, ")" too.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessStat out;
  unsigned long long start = 0;
  // State, then 18 fields up to the start time.
  if (std::sscanf(stat->c_str() + close + 1,
                  " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                  "%*s %llu",
                  &out.state, &start) != 2)
    return std::nullopt;
  out.start_ticks = start;
  return out;
}

std::optional<std::string> boot_id() {
  auto text = base::read_file("/proc/sys/kernel/random/boot_id", 128);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return std::move(*text);
}

std::vector<pid_t> own_children() {
  // Each thread's children are listed under its own task; a kernel without
  // these lists is answered from the whole process table.
  std::vector<pid_t> out;
  bool listed = false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    auto text = read_whole(it->path() / "children");
    if (!text) continue;
    listed = true;
    std::string_view rest(*text);
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      if (auto pid = parse_number(rest.substr(0, space))) out.push_back(static_cast<pid_t>(*pid));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  if (!listed) {
    const pid_t self = ::getpid();
    for (const auto& p : list_processes())
      if (p.parent == self) out.push_back(p.pid);
  }
  return out;
}

bool runs_executable(const ProcessInfo& process, const fs::path& exe) {
  if (!process.exe) return false;
  const std::string running = process.exe->string();
  for (const fs::path& wanted : {exe, resolved(exe)}) {
    const std::string text = wanted.string();
    // The kernel marks a program file that is gone since the start.
    if (running == text || running == text + " (deleted)") return true;
  }
  return false;
}

std::size_t end_processes_by_exe(const fs::path& exe, bool with_descendants) {
  const auto processes = list_processes();
  const pid_t self = ::getpid();
  std::set<pid_t> doomed;
  for (const auto& process : processes) {
    if (process.pid != self && runs_executable(process, exe)) doomed.insert(process.pid);
  }
  if (with_descendants && !doomed.empty()) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& process : processes) children.emplace(process.parent, process.pid);
    std::vector<pid_t> pending(doomed.begin(), doomed.end());
    while (!pending.empty()) {
      pid_t parent = pending.back();
      pending.pop_back();
      auto [first, last] = children.equal_range(parent);
      for (auto it = first; it != last; ++it) {
        if (it->second != self && doomed.insert(it->second).second) pending.push_back(it->second);
      }
    }
  }
  std::size_t signalled = 0;
  for (pid_t pid : doomed) {
    if (::kill(pid, SIGKILL) == 0) ++signalled;
  }
  return signalled;
}

}  // namespace platform
