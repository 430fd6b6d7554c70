/*
 * Lets one launcher run per guard folder and name: the first start takes a file lock and listens
 * on a Unix socket, and a later one sends its arguments and working folder there. The lock decides
 * who is first; the socket only carries messages. start() tries the lock, then either calls
 * hand_over() or binds the socket and runs serve() on a thread, and each return fills just one of
 * guard, handed_over and error. An exchange is one JSON message up to the end of the stream,
 * answered by "ok". release() stops the thread, removes the socket and gives up the lock last.
 */
#include "webshell/core/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "platform/folders/folders.h"

namespace webshell {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMaxMessage = 1 << 20;

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

void set_timeouts(int fd, int seconds) {
  // The limit holds for each send or recv by itself; when it passes, the call fails and write_all
  // or read_all gives up.
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has hung up into an EPIPE error, where SIGPIPE would by
    // default end the process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

// A socket path must fit sun_path with its terminating zero.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // sun_path holds 108 bytes on Linux, so a path of 107 bytes still fits and one of 108 does not.
  if (s.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// A private folder of our own user in `parent`, made when missing.
base::Result<fs::path> private_user_dir(const fs::path& parent) {
  fs::path dir = parent / ("tm-" + std::to_string(geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(base::os_error(errno));
  // mkdir leaves an existing folder as it is, so owner and mode are checked here. lstat looks at a
  // symbolic link itself, which then fails S_ISDIR; mode 0750 fails too, since 0750 & 077 is 050.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(base::os_error(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return base::fail(base::ErrorKind::no_access, dir.string() + " is niet van deze gebruiker");
  }
  return dir;
}

// Where the socket goes when the guard folder's path is too long for it.
base::Result<fs::path> short_socket_dir() { return private_user_dir("/tmp"); }

// Hands the message over; true once the running launcher confirmed it.
bool hand_over(const fs::path& socket_path, const std::string& message) {
  auto addr = socket_address(socket_path);
  if (!addr) return false;
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return false;
  auto uid = peer_uid(fd.get());
  if (!uid || !peer_allowed(*uid, geteuid())) return false;
  set_timeouts(fd.get(), 5);
  if (!write_all(fd.get(), message)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  // serve() reads to the end of the stream before it answers: without the shutdown above, both
  // sides would wait until a time limit passed.
  auto reply = read_all(fd.get(), 16);
  return reply && *reply == "ok";
}

}  // namespace

struct InstanceGuard::Thread {
  std::thread thread;
};

std::string encode_instance_message(const InstanceMessage& message) {
  nlohmann::json j;
  j["args"] = message.args;
  j["cwd"] = message.cwd;
  // Arguments and paths need not be UTF-8; `replace` puts U+FFFD for bad bytes, where dump would
  // otherwise throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<InstanceMessage> decode_instance_message(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("args") || !j["args"].is_array() ||
      !j.contains("cwd") || !j["cwd"].is_string()) {
    return base::fail(base::ErrorKind::invalid, "onleesbaar bericht van een tweede start");
  }
  InstanceMessage m;
  for (const auto& a : j["args"]) {
    if (!a.is_string())
      return base::fail(base::ErrorKind::invalid, "onleesbaar bericht van een tweede start");
    m.args.push_back(a.get<std::string>());
  }
  m.cwd = j["cwd"].get<std::string>();
  return m;
}

bool peer_allowed(uid_t peer, uid_t self) { return peer == self; }

std::string unguarded_text(std::string_view error) {
  return "instantiebewaking werkt niet, een tweede start opent een tweede launcher: " +
         std::string(error);
}

base::Result<fs::path> instance_guard_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return fs::path(runtime);
  return private_user_dir(platform::temp_dir());
}

InstanceGuard::Start InstanceGuard::start(const std::string& name, const InstanceMessage& mine,
                                          Callback on_message) {
  auto dir = instance_guard_dir();
  if (!dir) {
    Start out;
    out.error = "geen plek voor de instantiebewaking: " + dir.error().text();
    return out;
  }
  return start(*dir, name, mine, std::move(on_message));
}

InstanceGuard::Start InstanceGuard::start(const fs::path& dir, const std::string& name,
                                          const InstanceMessage& mine, Callback on_message) {
  Start out;
  (void)base::make_folders(dir, 0700);
  fs::path lock_path = dir / (name + ".lock");
  fs::path socket_path = dir / (name + ".sock");
  // Only the socket moves to the short folder; the lock stays in `dir`. A second start with the
  // same folder and name works out the same two paths, which is how it finds the first.
  if (!socket_address(socket_path)) {
    auto short_dir = short_socket_dir();
    if (!short_dir) {
      out.error = "geen plek voor de socket: " + short_dir.error().text();
      return out;
    }
    socket_path = *short_dir / (name + ".sock");
  }

  auto opened =
      base::open_file_for_writing_at(AT_FDCWD, lock_path.string(), base::WriteOpen::keep, 0600);
  if (!opened) {
    out.error = lock_path.string() + ": " + base::os_error_text(opened.error());
    return out;
  }
  base::UniqueFd lock = std::move(*opened);
  // The kernel drops the lock once its last descriptor is closed, also after a crash, so a lock
  // file left on disk does not by itself block a start.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      out.error = lock_path.string() + ": " + base::os_error_text(errno);
      return out;
    }
    // Another launcher holds the lock; it may still be setting up its socket.
    std::string message = encode_instance_message(mine);
    // The sleeps add up to 50 x 100 ms = 5 seconds, on top of the time the attempts take.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (hand_over(socket_path, message)) {
        out.handed_over = true;
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    out.error = "de draaiende launcher reageert niet op " + socket_path.string();
    return out;
  }

  auto addr = socket_address(socket_path);
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) {
    out.error = base::os_error_text(errno);
    return out;
  }
  // We hold the lock, so a socket file left here belongs to a launcher that died.
  ::unlink(socket_path.c_str());
  // bind() creates the socket file, and this mask leaves group and others no rights on it. The
  // mask belongs to the whole process, so it is put back at once.
  mode_t old_mask = ::umask(077);
  int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(listener.get(), 8) != 0) {
    out.error = socket_path.string() + ": " + base::os_error_text(bound != 0 ? bind_errno : errno);
    return out;
  }
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    out.error = base::os_error_text(errno);
    ::unlink(socket_path.c_str());
    return out;
  }

  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->lock_fd_ = std::move(lock);
  guard->listen_fd_ = std::move(listener);
  guard->wake_fd_ = std::move(wake);
  guard->socket_path_ = socket_path;
  guard->on_message_ = std::move(on_message);
  guard->thread_ = std::make_unique<Thread>();
  // Started last, because serve() uses the fields set above. The thread keeps a plain pointer,
  // which stays good when the unique_ptr is moved, as the object itself stays put.
  guard->thread_->thread = std::thread([g = guard.get()] { g->serve(); });
  out.guard = std::move(guard);
  return out;
}

void InstanceGuard::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so that release() wins over clients still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    base::UniqueFd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) continue;
    auto uid = peer_uid(client.get());
    if (!uid || !peer_allowed(*uid, geteuid())) continue;  // another user: hang up unheard
    set_timeouts(client.get(), 2);
    auto text = read_all(client.get(), kMaxMessage);
    if (!text) continue;
    auto message = decode_instance_message(*text);
    if (!message) continue;
    // The answer goes out before the callback, so the second start need not wait for that to
    // finish. The callback runs on this thread, and the next client waits until it returns.
    write_all(client.get(), "ok");
    if (on_message_) on_message_(std::move(*message));
  }
}

void InstanceGuard::release() {
  if (thread_) {
    // A value above zero makes the eventfd readable, which ends the poll in serve() that has no
    // time limit.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
    if (thread_->thread.joinable()) {
      if (thread_->thread.get_id() == std::this_thread::get_id())
        thread_->thread.detach();
      else
        thread_->thread.join();
    }
    thread_.reset();
  }
  if (listen_fd_.valid()) {
    listen_fd_.reset();
    ::unlink(socket_path_.c_str());
  }
  wake_fd_.reset();
  // Comes after the unlink: once the lock is free, another start may bind its own socket at this
  // path, and a later unlink would remove that one.
  lock_fd_.reset();
}

InstanceGuard::~InstanceGuard() { release(); }

}  // namespace webshell
