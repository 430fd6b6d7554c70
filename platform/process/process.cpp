#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files/dir_fd.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"

extern char** environ;

namespace platform {

namespace {

using base::os_error;

using Fd = base::UniqueFd;

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Collects a child nobody waits for any more.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: collect it now if it has ended already.
    int raw = 0;
    ::waitpid(pid, &raw, WNOHANG);
  }
}

// Moves a new descriptor above the standard streams: when the launcher runs
// with one of them closed, a pipe or file could otherwise land on 0..2 and be
// overwritten by the child's own stream set-up.
Fd above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return Fd(moved);
}

// The output file, created anew: a fresh owner-only file under a short
// temporary name in the same folder, renamed over the name. What had the name
// before is never opened, so a link there leads nowhere, a FIFO cannot hold
// up the start, and a log that others could read is replaced, not reused. A
// name held by anything but a regular file is not ours to replace: that is
// an error (ELOOP for a link).
base::Result<Fd, int> create_output_file(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  const std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") return std::unexpected(EISDIR);
  Fd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(errno);

  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  } else if (errno != ENOENT) {
    return std::unexpected(errno);
  }

  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return std::unexpected(EIO);
    }
    std::string temporary = ".uitvoer-";
    for (unsigned char c : random) {
      temporary.push_back("0123456789abcdef"[c >> 4]);
      temporary.push_back("0123456789abcdef"[c & 15]);
    }
    auto opened =
        base::open_file_for_writing_at(folder.get(), temporary, base::WriteOpen::create_new, 0600);
    if (!opened) {
      if (opened.error() == EEXIST) continue;
      return std::unexpected(opened.error());
    }
    Fd out = above_standard_streams(opened->release());
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(folder.get(), temporary.c_str(), 0);
      return std::unexpected(error);
    }
    if (!out.valid()) return std::unexpected(EMFILE);
    return out;
  }
  return std::unexpected(EEXIST);
}

// Sets up one output stream (1 or 2) of the child.
base::Result<void> route_output(FileActions& actions, int target, Output mode, int file_fd,
                                Fd& pipe_read, Fd& pipe_write) {
  int rc = 0;
  switch (mode) {
    case Output::inherit:
      return {};
    case Output::null:
      rc = posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
      break;
    case Output::file:
      rc = posix_spawn_file_actions_adddup2(actions.get(), file_fd, target);
      break;
    case Output::capture: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
      pipe_read = above_standard_streams(fds[0]);
      pipe_write = above_standard_streams(fds[1]);
      if (pipe_read.get() < 0 || pipe_write.get() < 0) return std::unexpected(os_error(EMFILE));
      rc = posix_spawn_file_actions_adddup2(actions.get(), pipe_write.get(), target);
      break;
    }
  }
  if (rc != 0) return std::unexpected(os_error(rc));
  return {};
}

// The launcher's environment with `overrides` put in: a variable already
// there takes the new value in its place, a new one goes at the end.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  for (const auto& [name, value] : overrides) {
    const std::string entry = name + "=" + value;
    auto same_name = [&](const std::string& existing) {
      return existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
             existing[name.size()] == '=';
    };
    auto it = std::find_if(out.begin(), out.end(), same_name);
    if (it == out.end()) {
      out.push_back(entry);
    } else {
      *it = entry;
      // Later copies of the name would shadow the new value in some readers.
      out.erase(std::remove_if(std::next(it), out.end(), same_name), out.end());
    }
  }
  return out;
}

}  // namespace

// Lets run_process reach the pieces of a Child that only it may use.
struct ChildAccess {
  static base::Result<Child> spawn(const ProcessOptions& options, bool allow_capture,
                                   bool own_group) {
    if (!allow_capture &&
        (options.stdout_to == Output::capture || options.stderr_to == Output::capture)) {
      return std::unexpected(os_error(EINVAL));
    }
    const std::string program = options.program.string();
    if (program.empty()) return std::unexpected(os_error(ENOENT));

    Output stdout_to = options.stdout_to;
    Output stderr_to = options.stderr_to;
    Fd file;
    if (stdout_to == Output::file || stderr_to == Output::file) {
      auto created = create_output_file(options.output_file);
      if (created) {
        file = std::move(*created);
      } else {
        if (!options.inherit_without_output_file) {
          return std::unexpected(os_error(created.error()));
        }
        if (stdout_to == Output::file) stdout_to = Output::inherit;
        if (stderr_to == Output::file) stderr_to = Output::inherit;
      }
    }

    FileActions actions;
    int rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc != 0) return std::unexpected(os_error(rc));
    Fd out_read, out_write, err_read, err_write;
    if (auto r = route_output(actions, 1, stdout_to, file.get(), out_read, out_write); !r) {
      return base::fail(r);
    }
    if (auto r = route_output(actions, 2, stderr_to, file.get(), err_read, err_write); !r) {
      return base::fail(r);
    }
    // Nothing but the three standard streams reaches the child, whatever
    // other code in this process opened without close-on-exec.
    rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc != 0) return std::unexpected(os_error(rc));
    if (options.working_dir) {
      rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str());
      if (rc != 0) return std::unexpected(os_error(rc));
    }

    // The child starts with a clean signal state: threads of this process
    // block signals, and an ignored SIGPIPE would otherwise carry over.
    SpawnAttr attr;
    sigset_t empty_mask, all_signals;
    sigemptyset(&empty_mask);
    sigfillset(&all_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) {
      flags |= POSIX_SPAWN_SETSID;
    } else if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(attr.get(), 0);
    }
    posix_spawnattr_setflags(attr.get(), flags);
    posix_spawnattr_setsigmask(attr.get(), &empty_mask);
    posix_spawnattr_setsigdefault(attr.get(), &all_signals);

    std::vector<std::string> storage;
    storage.reserve(options.args.size() + 1);
    storage.push_back(program);
    for (const auto& arg : options.args) storage.push_back(arg);
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.environment.empty()) {
      env_storage = child_environment(options.environment);
      envp.reserve(env_storage.size() + 1);
      for (auto& s : env_storage) envp.push_back(s.data());
      envp.push_back(nullptr);
      env = envp.data();
    }

    pid_t pid = -1;
    const bool search_path = program.find('/') == std::string::npos;
    rc = search_path
             ? posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), env)
             : posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), env);
    if (rc != 0) return std::unexpected(os_error(rc));

    Child child;
    child.pid_ = pid;
    child.own_group_ = options.new_session || own_group;
    child.out_fd_ = std::move(out_read);
    child.err_fd_ = std::move(err_read);
    return child;
  }

  static Fd& out_fd(Child& child) { return child.out_fd_; }
  static Fd& err_fd(Child& child) { return child.err_fd_; }
  static bool own_group(const Child& child) { return child.own_group_; }
};

base::Result<Child> Child::start(const ProcessOptions& options) {
  return ChildAccess::spawn(options, false, false);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      own_group_(other.own_group_),
      out_fd_(std::move(other.out_fd_)),
      err_fd_(std::move(other.err_fd_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    own_group_ = other.own_group_;
    out_fd_ = std::move(other.out_fd_);
    err_fd_ = std::move(other.err_fd_);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  out_fd_.reset();
  err_fd_.reset();
  if (pid_ > 0 && !reaped_) reap_in_background(pid_);
  pid_ = -1;
}

void Child::detach() { release(); }

base::Result<Child> Child::adopt(pid_t pid) {
  if (pid <= 0) return std::unexpected(os_error(ECHILD));
  // Asks without collecting: fails for anything but a child of ours.
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(os_error(errno));
  Child child;
  child.pid_ = pid;
  return child;
}

base::Result<std::optional<ExitStatus>> Child::try_wait() {
  if (reaped_) return status_;
  if (pid_ <= 0) return std::unexpected(os_error(ECHILD));
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(os_error(errno));
  if (r == 0) return std::optional<ExitStatus>{};
  reaped_ = true;
  status_ = decode_status(raw);
  return status_;
}

base::Result<ExitStatus> Child::wait() {
  if (reaped_) return *status_;
  if (pid_ <= 0) return std::unexpected(os_error(ECHILD));
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(os_error(errno));
  reaped_ = true;
  status_ = decode_status(raw);
  return *status_;
}

void Child::signal(int signal_number) {
  // Until it is reaped the process id cannot be reused, so this cannot hit
  // a stranger.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

namespace {

// Reads what a non-blocking pipe holds now. Returns false at end of file.
bool drain(int fd, std::string& into, std::size_t cap) {
  std::array<char, 16384> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      std::size_t room = into.size() < cap ? cap - into.size() : 0;
      into.append(buffer.data(), std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

}  // namespace

base::Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  // Without pidfd support, look every few ms.
  Fd pidfd(reaped_ ? -1 : open_pidfd(pid_));
  for (;;) {
    auto ended = try_wait();
    if (!ended || *ended) return ended;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::optional<ExitStatus>{};
    if (pidfd.get() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
      continue;
    }
    pollfd fd{pidfd.get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60'000))) < 0 && errno != EINTR) {
      return std::unexpected(os_error(errno));
    }
  }
}

base::Result<RunResult> run_process(const ProcessOptions& options, const RunLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  TM_ASSIGN_OR_RETURN(auto spawned, ChildAccess::spawn(options, true, true));
  Child child = std::move(spawned);

  Fd out = std::move(ChildAccess::out_fd(child));
  Fd err = std::move(ChildAccess::err_fd(child));
  for (int fd : {out.get(), err.get()}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // Without pidfd support the loop falls back to looking every few ms.
  Fd pidfd(open_pidfd(child.pid()));

  RunResult result;
  const std::optional<Clock::time_point> deadline =
      limits.time_limit ? std::optional(started + *limits.time_limit) : std::nullopt;

  auto drain_all = [&] {
    if (out.get() >= 0 && !drain(out.get(), result.stdout_text, limits.max_output)) out.reset();
    if (err.get() >= 0 && !drain(err.get(), result.stderr_text, limits.max_output)) err.reset();
  };

  for (;;) {
    TM_ASSIGN_OR_RETURN(auto ended, child.try_wait());
    if (ended) {
      // The child is gone: take what it wrote, but do not wait for
      // grandchildren that may still hold the pipes open.
      drain_all();
      result.status = *ended;
      return result;
    }

    int timeout_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        if (ChildAccess::own_group(child)) ::kill(-child.pid(), SIGKILL);
        child.signal(SIGKILL);
        TM_ASSIGN_OR_RETURN(auto status, child.wait());
        drain_all();
        result.status = status;
        result.timed_out = true;
        return result;
      }
      timeout_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    if (pidfd.get() < 0) timeout_ms = timeout_ms < 0 ? 10 : std::min(timeout_ms, 10);

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    for (int fd : {out.get(), err.get(), pidfd.get()}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready < 0 && errno != EINTR) return std::unexpected(os_error(errno));
    if (ready > 0) drain_all();
  }
}

base::Result<pid_t> start_detached(ProcessOptions options) {
  options.new_session = true;
  if (options.stdout_to == Output::capture) options.stdout_to = Output::null;
  if (options.stderr_to == Output::capture) options.stderr_to = Output::null;
  TM_ASSIGN_OR_RETURN(auto child, Child::start(options));
  pid_t pid = child.pid();
  child.detach();
  return pid;
}

}  // namespace platform
