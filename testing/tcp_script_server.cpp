/*
 * Serves scripted answers over loopback connections. The lower layer accepts on one thread and
 * gives each connection a thread of its own, which runs the script and then closes the descriptor.
 * The HTTP layer is such a script: it reads a request, asks its own script for the answer, sends
 * the bytes and then goes on, closes, resets or holds. Ending the TCP server joins every thread,
 * so the HTTP server first shuts its open connections down to wake threads blocked on them.
 */
#include "testing/tcp_script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace testkit {

TcpScriptServer::TcpScriptServer(Script script, bool v6) : script_(std::move(script)) {
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ok_ = ok_ && ::listen(fd_, 16) == 0;
  // The port was left at 0 in the bind, so the kernel picked a free one; getsockname tells which.
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // The destructor's shutdown makes accept fail, which is how this loop ends.
      if (c < 0) return;
      std::lock_guard lock(mutex_);
      clients_.emplace_back([this, c] {
        script_(c);
        ::close(c);
      });
    }
  });
}

TcpScriptServer::~TcpScriptServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // Joined first: once the accept thread is gone, no connection thread can be added while the
  // others are joined.
  thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& t : clients_) t.join();
}

namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
    // has gone into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads one request (its head and a body of its Content-Length) from `fd`,
// keeping what came after it in `pending`; none when the client closed.
std::optional<RawHttpServer::Request> read_request(int fd, std::string& pending) {
  char buf[4096];
  auto fill = [&] {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t end = 0;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  const std::string head = pending.substr(0, end + 4);
  std::size_t length = 0;
  // Lowering keeps the length, so the position found fits `head` too; 17 is the length of the text
  // searched for. Without the header, or without a number in it, `length` stays 0.
  if (const auto at = lower(head).find("\r\ncontent-length:"); at != std::string::npos) {
    const char* from = head.data() + at + 17;
    while (*from == ' ') ++from;
    std::from_chars(from, head.data() + head.size(), length);
  }
  // `head` includes the blank line, so a head of 100 bytes with a body of 5 needs 105 in
  // `pending`. Anything beyond that is the start of the next request and stays there.
  while (pending.size() < head.size() + length) {
    if (!fill()) return std::nullopt;
  }
  pending.erase(0, head.size() + length);
  RawHttpServer::Request request;
  const auto space = head.find(' ');
  request.method = head.substr(0, space);
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target starts at 4 and has 6 - 3 - 1 =
  // 2 characters.
  request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  return request;
}

}  // namespace

RawHttpServer::RawHttpServer(Script script)
    : script_(std::move(script)), tcp_([this](int fd) { serve(fd); }) {}

std::string RawHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(tcp_.port()); }

RawHttpServer::~RawHttpServer() {
  std::lock_guard lock(mutex_);
  // Set under the same lock as the shutdowns: a connection that registers later sees it in serve()
  // and leaves, so none is missed. The descriptors are only shut down here; their own threads
  // close them.
  closing_ = true;
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void RawHttpServer::serve(int fd) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    open_.push_back(fd);
  }
  // Forgotten before the connection is closed, so its number, free again,
  // is never shut down in its next use.
  struct Forget {
    RawHttpServer* server;
    int fd;
    ~Forget() {
      std::lock_guard lock(server->mutex_);
      std::erase(server->open_, fd);
    }
  } forget{this, fd};
  const int connection = ++connections_;
  std::string pending;
  for (int n = 1;; ++n) {
    auto request = read_request(fd, pending);
    if (!request) return;
    request->connection = connection;
    request->on_connection = n;
    const Answer answer = script_(*request);
    // Any other outcome than close, reset or hold leads back to the next request on the same
    // connection, with `pending` kept.
    if (!send_all(fd, answer.bytes) || answer.then == Then::close) return;
    if (answer.then == Then::reset) {
      // Closed with nothing to linger, the connection ends with a reset.
      const linger abort{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return;
    }
    if (answer.then == Then::hold) {
      char buf[256];
      // Whatever the client still sends is dropped until it closes or the destructor shuts the
      // connection down.
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      return;
    }
  }
}

// `length` may differ from the body's size: "abc" announced as 10 leaves the client waiting for 7
// more bytes. The reason phrase is "OK" whatever the status.
std::string http_reply(std::string_view body, std::optional<std::size_t> length, int status) {
  return "HTTP/1.1 " + std::to_string(status) +
         " OK\r\nContent-Length: " + std::to_string(length.value_or(body.size())) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace testkit
